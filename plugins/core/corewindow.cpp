#include "corewindow.h"

#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace {
const double kScreenDpi = 96.0;
}

CoreWindow::CoreWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("norvaledocs"));
    auto *splitter = new QSplitter(this);
    m_List = new QListWidget(splitter);
    auto *pageArea = new QWidget(splitter);
    auto *pageLayout = new QVBoxLayout(pageArea);
    auto *navigation = new QHBoxLayout;
    m_PageBox = new QSpinBox(pageArea);
    m_PageBox->setEnabled(false);
    m_PageCount = new QLabel(pageArea);
    navigation->addWidget(new QLabel(tr("Page"), pageArea));
    navigation->addWidget(m_PageBox);
    navigation->addWidget(m_PageCount);
    navigation->addStretch();
    pageLayout->addLayout(navigation);
    auto *scroll = new QScrollArea(pageArea);
    m_Page = new QLabel(scroll);
    m_Page->setAlignment(Qt::AlignCenter);
    scroll->setWidget(m_Page);
    scroll->setWidgetResizable(true);
    pageLayout->addWidget(scroll);
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);
    resize(900, 700);

    connect(m_List, &QListWidget::currentRowChanged, this, &CoreWindow::ShowSelected);
    connect(m_PageBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        [this](int page) { ShowPage(page - 1); });
}

CoreWindow::~CoreWindow()
{
    CloseDocuments();
}

void CoreWindow::OpenDocuments(const QStringList &paths)
{
    G_Application *application = G_Application::Instance();
    // The view shows the first document of the request that opened; a missing one first in
    // line would otherwise leave it empty.
    int openedRow = -1;
    int lastRow = -1;
    for (const QString &given : paths) {
        const QFileInfo info(given);
        const QString path = info.absoluteFilePath();
        auto known = std::find_if(m_Entries.begin(), m_Entries.end(),
            [&path](const Entry &entry) { return entry.path == path; });
        if (known != m_Entries.end() && known->document) {
            lastRow = int(known - m_Entries.begin());
            if (openedRow < 0)
                openedRow = lastRow;
            continue;
        }
        Entry entry;
        entry.path = path;
        QString text;
        if (!info.isFile()) {
            text = tr("%1 (not found)").arg(info.fileName());
        } else if (application && (entry.document = application->OpenDocument(path, nullptr))) {
            entry.pageCount = entry.document->PageCount();
            text = entry.pageCount == 1
                ? tr("%1 (1 page)").arg(info.fileName())
                : tr("%1 (%2 pages)").arg(info.fileName()).arg(entry.pageCount);
        } else {
            text = tr("%1 (cannot be opened)").arg(info.fileName());
        }
        auto *item = new QListWidgetItem(text);
        item->setToolTip(QDir::toNativeSeparators(path));
        if (known != m_Entries.end()) {
            // A file that was missing or unreadable before gets another chance in its entry.
            lastRow = int(known - m_Entries.begin());
            *known = entry;
            delete m_List->takeItem(lastRow);
            m_List->insertItem(lastRow, item);
        } else {
            m_Entries.push_back(entry);
            m_List->addItem(item);
            lastRow = m_List->count() - 1;
        }
        if (openedRow < 0 && entry.document)
            openedRow = lastRow;
    }
    const int row = openedRow >= 0 ? openedRow : lastRow;
    if (row < 0)
        return;
    // The entry under the current row may have been replaced: show it afresh either way.
    if (m_List->currentRow() == row)
        ShowSelected();
    else
        m_List->setCurrentRow(row);
}

void CoreWindow::CloseDocuments()
{
    G_Application *application = G_Application::Instance();
    for (Entry &entry : m_Entries) {
        if (entry.document && application)
            application->CloseDocument(entry.document);
        entry.document = nullptr;
    }
    m_Image = QImage();
    m_Page->clear();
    m_CurrentPage = -1;
}

QStringList CoreWindow::EntryTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_List->count(); ++row)
        texts.append(m_List->item(row)->text());
    return texts;
}

int CoreWindow::CurrentPage() const
{
    return m_CurrentPage;
}

QImage CoreWindow::CurrentImage() const
{
    return m_Image;
}

void CoreWindow::ShowSelected()
{
    const int row = m_List->currentRow();
    const Entry *entry
        = row >= 0 && row < int(m_Entries.size()) ? &m_Entries[size_t(row)] : nullptr;
    const int pages = entry && entry->document ? entry->pageCount : 0;
    {
        const QSignalBlocker blocker(m_PageBox);
        m_PageBox->setEnabled(pages > 0);
        m_PageBox->setRange(pages > 0 ? 1 : 0, pages);
        m_PageBox->setValue(pages > 0 ? 1 : 0);
    }
    m_PageCount->setText(pages > 0 ? tr("of %1").arg(pages) : QString());
    ShowPage(pages > 0 ? 0 : -1);
}

void CoreWindow::ShowPage(int index)
{
    const int row = m_List->currentRow();
    const Entry *entry
        = row >= 0 && row < int(m_Entries.size()) ? &m_Entries[size_t(row)] : nullptr;
    m_Image = QImage();
    m_CurrentPage = -1;
    if (entry && entry->document && index >= 0 && index < entry->pageCount) {
        m_Image = entry->document->RenderPage(index, kScreenDpi * devicePixelRatioF());
        m_CurrentPage = index;
    }
    if (m_Image.isNull()) {
        m_Page->setPixmap(QPixmap());
        m_Page->setText(
            entry && entry->document && index >= 0 ? tr("This page cannot be shown.") : QString());
    } else {
        QPixmap pixmap = QPixmap::fromImage(m_Image);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_Page->setPixmap(pixmap);
    }
}
