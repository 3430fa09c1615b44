#include "enginetestkit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtPrintSupport/QPrinter>

#include <poppler-qt5.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

#include <memory>

OpenedDocument::OpenedDocument(const QString &path, const QByteArray &password)
    : m_Keys(password)
{
    G_Application *application = G_Application::Create(nullptr);
    G_OpenOptions *options = application->DocumentService()->OpenOptions(0);
    options->SetSecretKeyProvider(password.isEmpty() ? nullptr : &m_Keys);
    m_Document = application->OpenDocument(path, options);
    options->SetSecretKeyProvider(nullptr);
}

OpenedDocument::~OpenedDocument()
{
    if (m_Document)
        G_Application::Instance()->CloseDocument(m_Document);
}

JobResult RunJob(IG_Document *document, const GR_PrintSetting &setting, const QString &outputFile,
    QPrinter *printer, IG_TaskMonitor *monitor)
{
    GR_PrintEngine engine;
    engine.SetGDocument(document);
    engine.SetPrintSetting(setting);
    // As the print request does for a queue chosen by name.
    if (printer && printer->outputFormat() == QPrinter::NativeFormat)
        engine.SetPrinterProperty();
    engine.SetPrintProgressDlg(monitor);
    engine.SetOutputFileName(outputFile);
    engine.SetPrinterDC(printer);
    JobResult result;
    result.ok = engine.PerformPrintTask();
    result.error = engine.ErrorString();
    return result;
}

PrintedPdf PrintedPdf::Read(const QString &path)
{
    PrintedPdf result;
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document)
        return result;
    result.locked = document->isLocked();
    if (result.locked)
        return result;
    result.pageCount = document->numPages();
    for (int i = 0; i < result.pageCount; ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        result.pageTexts.append(page ? page->text(QRectF()).simplified() : QString());
        result.pageSizes.append(page ? page->pageSizeF() : QSizeF());
        QStringList links;
        if (page) {
            for (Poppler::Link *link : page->links()) {
                if (link->linkType() == Poppler::Link::Browse)
                    links.append(static_cast<Poppler::LinkBrowse *>(link)->url());
                delete link;
            }
        }
        result.pageLinks.append(links);
    }
    return result;
}

bool AddWebLink(const QString &source, const QString &target, int index, const QByteArray &uri)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (index < 0 || size_t(index) >= pages.size())
            return false;
        QPDFObjectHandle link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [ 50 50 250 100 ] /Border [ 0 0 0 ] "
            "/A << /S /URI /URI ("
            + uri.toStdString() + ") >> >>"));
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        annots.appendItem(link);
        pages[size_t(index)].getObjectHandle().replaceKey("/Annots", annots);
        // The writer keeps the name's pointer until it writes.
        const QByteArray targetName = QFile::encodeName(target);
        QPDFWriter writer(pdf, targetName.constData());
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}
