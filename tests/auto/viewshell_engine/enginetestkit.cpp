#include "enginetestkit.h"

#include <QtCore/QDir>

#include <poppler-qt5.h>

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
    }
    return result;
}

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}
