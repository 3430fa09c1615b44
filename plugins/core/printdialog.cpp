/*
 * Builds the form for a print request and turns its state into JSON. Each choice box keeps the
 * request's untranslated word as item data beside the translated label, so RequestJson reads those
 * words and not the visible text. The printer box ends with the PDF file entry, which
 * UpdateDestination, PrinterNames and RequestJson recognise by its last position. The widgets
 * themselves hold the state; nothing is gathered until RequestJson is called, so the dialog object
 * must still exist then.
 */
#include "printdialog.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace {

// Has to stay Qt::UserRole: addItem(text, data) stores its data under that role, and Value and
// PrinterNames read it back through this constant.
const int kValueRole = Qt::UserRole;

// A combo box whose entries carry the request's word for them.
QComboBox *Choice(QWidget *parent, const QList<QPair<QString, QString>> &entries)
{
    auto *box = new QComboBox(parent);
    for (const auto &entry : entries)
        box->addItem(entry.first, entry.second);
    return box;
}

// Gives the stored word of the current entry, or an empty string when the box has no current
// entry.
QString Value(const QComboBox *box)
{
    return box->currentData(kValueRole).toString();
}

} // namespace

// currentPage counts from 0 and is shown and sent with 1 added: index 4 appears as page 5.
PrintDialog::PrintDialog(
    const QString &documentPath, int pageCount, int currentPage, QWidget *parent)
    : QDialog(parent)
    , m_DocumentPath(documentPath)
    , m_Current(currentPage)
{
    setObjectName(QStringLiteral("printDialog"));
    setWindowTitle(tr("Print"));
    auto *layout = new QVBoxLayout(this);

    auto *destination = new QGroupBox(tr("Printer"), this);
    auto *destinationLayout = new QFormLayout(destination);
    m_Printer = new QComboBox(destination);
    m_Printer->setObjectName(QStringLiteral("printer"));
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
        QString label = info.printerName();
        // Only the label gets the mark. The item data keeps the bare printer name, which is what
        // the request and the comparison with the default name need.
        if (info.state() != QPrinter::Idle)
            label = tr("%1 (busy)").arg(label);
        m_Printer->addItem(label, info.printerName());
        // count() - 1 is the index of the entry just added.
        if (info.printerName() == defaultName)
            m_Printer->setCurrentIndex(m_Printer->count() - 1);
    }
    // Must stay the last entry, because index count() - 1 stands for the file choice in the rest
    // of the class. With two printers that is index 2.
    m_Printer->addItem(tr("PDF file"), QString());
    // Without printers this is the only entry. Without a default printer the loop selected
    // nothing, and the box would stay on the first printer, which Qt makes current when it is
    // added to an empty box.
    if (m_Printer->count() == 1 || defaultName.isEmpty())
        m_Printer->setCurrentIndex(m_Printer->count() - 1);
    destinationLayout->addRow(tr("&Name:"), m_Printer);
    auto *fileRow = new QHBoxLayout;
    m_File = new QLineEdit(destination);
    m_File->setObjectName(QStringLiteral("outputFile"));
    const QFileInfo document(documentPath);
    // Suggests a file beside the document. completeBaseName drops only the last suffix, so
    // report.v2.pdf becomes report.v2-printed.pdf when the text is not translated.
    m_File->setText(document.absolutePath() + QLatin1Char('/') + document.completeBaseName()
        + tr("-printed") + QStringLiteral(".pdf"));
    auto *browse = new QPushButton(tr("Browse…"), destination);
    fileRow->addWidget(m_File);
    fileRow->addWidget(browse);
    destinationLayout->addRow(tr("&File:"), fileRow);
    layout->addWidget(destination);

    auto *pages = new QGroupBox(tr("Pages"), this);
    auto *pagesLayout = new QFormLayout(pages);
    // The three radio buttons share one parent, so Qt unchecks the others when one is checked.
    m_AllPages = new QRadioButton(tr("&All pages (%n)", nullptr, pageCount), pages);
    m_AllPages->setChecked(true);
    m_CurrentPage = new QRadioButton(tr("C&urrent page (%1)").arg(currentPage + 1), pages);
    m_RangePages = new QRadioButton(tr("Pa&ges:"), pages);
    m_Range = new QLineEdit(pages);
    m_Range->setObjectName(QStringLiteral("pageRange"));
    m_Range->setPlaceholderText(tr("e.g. 1-3, 5, 8-"));
    pagesLayout->addRow(m_AllPages);
    pagesLayout->addRow(m_CurrentPage);
    pagesLayout->addRow(m_RangePages, m_Range);
    // textEdited is emitted for the user's typing but not for setText, so only typing a range
    // switches to its button.
    connect(
        m_Range, &QLineEdit::textEdited, m_RangePages, [this] { m_RangePages->setChecked(true); });
    m_PageSet = Choice(pages,
        { { tr("All pages in range"), QStringLiteral("All") },
            { tr("Odd pages"), QStringLiteral("Odd") },
            { tr("Even pages"), QStringLiteral("Even") } });
    m_PageSet->setObjectName(QStringLiteral("pageSet"));
    pagesLayout->addRow(tr("&Print:"), m_PageSet);
    layout->addWidget(pages);

    auto *options = new QGroupBox(tr("Options"), this);
    auto *optionsLayout = new QFormLayout(options);
    auto *copiesRow = new QHBoxLayout;
    m_Copies = new QSpinBox(options);
    m_Copies->setObjectName(QStringLiteral("copies"));
    m_Copies->setRange(1, 999);
    m_Collate = new QCheckBox(tr("C&ollate"), options);
    m_Collate->setObjectName(QStringLiteral("collate"));
    m_Collate->setChecked(true);
    copiesRow->addWidget(m_Copies);
    copiesRow->addWidget(m_Collate);
    copiesRow->addStretch();
    optionsLayout->addRow(tr("&Copies:"), copiesRow);
    m_Duplex = Choice(options,
        { { tr("One-sided"), QStringLiteral("None") },
            { tr("Two-sided, long edge"), QStringLiteral("LongEdge") },
            { tr("Two-sided, short edge"), QStringLiteral("ShortEdge") } });
    m_Duplex->setObjectName(QStringLiteral("duplex"));
    optionsLayout->addRow(tr("&Two-sided:"), m_Duplex);
    // The labels may be reworded or translated freely, but the second strings go into the request
    // as they are and must keep their spelling.
    m_Colour = Choice(options,
        { { tr("Colour"), QStringLiteral("Color") },
            { tr("Greyscale"), QStringLiteral("Grayscale") } });
    m_Colour->setObjectName(QStringLiteral("colorMode"));
    optionsLayout->addRow(tr("Co&lour:"), m_Colour);
    m_Paper = Choice(options,
        { { tr("As each page"), QStringLiteral("Auto") },
            { QStringLiteral("A4"), QStringLiteral("A4") },
            { QStringLiteral("A3"), QStringLiteral("A3") },
            { QStringLiteral("A5"), QStringLiteral("A5") },
            { tr("Letter"), QStringLiteral("Letter") }, { tr("Legal"), QStringLiteral("Legal") } });
    m_Paper->setObjectName(QStringLiteral("paperSize"));
    optionsLayout->addRow(tr("Pap&er:"), m_Paper);
    m_Scaling = Choice(options,
        { { tr("Fit to paper"), QStringLiteral("Fit") },
            { tr("Shrink large pages"), QStringLiteral("Shrink") },
            { tr("Actual size"), QStringLiteral("None") } });
    m_Scaling->setObjectName(QStringLiteral("scaling"));
    optionsLayout->addRow(tr("&Scaling:"), m_Scaling);
    m_Orientation = Choice(options,
        { { tr("As each page"), QStringLiteral("Auto") },
            { tr("Portrait"), QStringLiteral("Portrait") },
            { tr("Landscape"), QStringLiteral("Landscape") } });
    m_Orientation->setObjectName(QStringLiteral("orientation"));
    optionsLayout->addRow(tr("O&rientation:"), m_Orientation);
    layout->addWidget(options);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Print"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &PrintDialog::ChooseFile);
    // Connected after the box is filled, so the index changes made while filling it call nothing.
    // The direct call below gives the file field its first state. QOverload picks the int signal,
    // since Qt 5 also has one with a QString.
    connect(m_Printer, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &PrintDialog::UpdateDestination);
    UpdateDestination();
}

PrintDialog::~PrintDialog() = default;

QStringList PrintDialog::PrinterNames() const
{
    QStringList names;
    // Stops one short of the end to leave out the file entry; with no printers the list is empty.
    for (int i = 0; i < m_Printer->count() - 1; ++i)
        names.append(m_Printer->itemData(i, kValueRole).toString());
    return names;
}

void PrintDialog::UpdateDestination()
{
    // Disabling the field keeps its text, so switching to a printer and back does not lose the
    // path.
    m_File->setEnabled(m_Printer->currentIndex() == m_Printer->count() - 1);
}

void PrintDialog::ChooseFile()
{
    const QString file = QFileDialog::getSaveFileName(
        this, tr("Print to File"), m_File->text(), tr("PDF files (*.pdf)"));
    // An empty name means the user cancelled the file dialog; the earlier path then stays.
    if (!file.isEmpty())
        m_File->setText(file);
}

// Reads the widgets as they are now and changes nothing, so it can be called repeatedly.
// QJsonObject keeps its keys sorted, so the order of the inserts does not affect the text. The
// output path is not checked here; PrintJob::Run refuses an empty one.
QString PrintDialog::RequestJson() const
{
    QJsonObject request;
    request.insert(QStringLiteral("InputFileName"), m_DocumentPath);
    const bool toFile = m_Printer->currentIndex() == m_Printer->count() - 1;
    request.insert(QStringLiteral("VirtualPrinter"), toFile);
    // The request names one destination only: a file or a printer, never both.
    if (toFile)
        request.insert(QStringLiteral("OutputFileName"), m_File->text());
    else
        request.insert(QStringLiteral("PrinterName"), Value(m_Printer));
    // PageRange is left out for all pages, and also when the range button is checked but its field
    // is blank. PrintJob::Run takes a setting without pages as the whole document. A typed range
    // is trimmed but not parsed here, so " 1-3, 5 " is sent as "1-3, 5".
    if (m_CurrentPage->isChecked())
        request.insert(QStringLiteral("PageRange"), QString::number(m_Current + 1));
    else if (m_RangePages->isChecked() && !m_Range->text().trimmed().isEmpty())
        request.insert(QStringLiteral("PageRange"), m_Range->text().trimmed());
    request.insert(QStringLiteral("PageSet"), Value(m_PageSet));
    request.insert(QStringLiteral("Copies"), m_Copies->value());
    request.insert(QStringLiteral("Collate"), m_Collate->isChecked());
    request.insert(QStringLiteral("Duplex"), Value(m_Duplex));
    request.insert(QStringLiteral("ColorMode"), Value(m_Colour));
    request.insert(QStringLiteral("PaperSize"), Value(m_Paper));
    request.insert(QStringLiteral("Scaling"), Value(m_Scaling));
    request.insert(QStringLiteral("Orientation"), Value(m_Orientation));
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}
