/*
 * Opens a document through the framework and, while the error says that a password is needed or
 * wrong, prompts for one and tries again. Each answer goes into a key provider on the stack, which
 * is set in the open options just for that attempt. Cancelling the prompt ends the loop with a
 * null document.
 */
#include "documentopener.h"

#include "passworddialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

namespace {

// Hands the framework the password typed for one attempt.
class TypedPassword : public IG_SecretKeyProvider
{
public:
    explicit TypedPassword(QString password)
        : m_Password(password.toUtf8())
    {
        password.fill(QLatin1Char('\0'));
    }
    ~TypedPassword() override { m_Password.fill('\0'); }

    CCA_String GetSecretKey(NRSharedPtr<NRJson>) override
    {
        return CCA_String(m_Password.constData(), m_Password.size());
    }

private:
    QByteArray m_Password;
};

// Options of their own, so that nothing installed here reaches the print library's opening.
const int kReaderOpenOptions = 1;

} // namespace

DocumentOpener::DocumentOpener(QWidget *dialogParent)
    : m_Parent(dialogParent)
{ }

IG_Document *DocumentOpener::Open(const QString &path, G_OpenError *error)
{
    *error = G_OpenError::None;
    G_Application *application = G_Application::Instance();
    G_OpenOptions *options = application && application->DocumentService()
        ? application->DocumentService()->OpenOptions(kReaderOpenOptions)
        : nullptr;
    // The first attempt runs with no provider, so an unprotected document opens without a prompt.
    if (options)
        options->SetSecretKeyProvider(nullptr);
    IG_Document *document = GQ_OpenDocument(path, options, error);
    bool retry = false;
    // Without options there is no way to hand a password over, so the first error is returned
    // unasked.
    while (!document && options
        && (*error == G_OpenError::PasswordNeeded || *error == G_OpenError::WrongPassword)) {
        // exec() runs an event loop in which the parent, and the dialog with it, can be destroyed.
        // The guarded pointer is then null, which counts as cancelling, and deleting it does
        // nothing.
        QPointer<PasswordDialog> dialog
            = new PasswordDialog(QFileInfo(path).fileName(), retry, m_Parent);
        const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
        QString password = dialog ? dialog->TakePassword() : QString();
        delete dialog;
        if (!accepted) {
            password.fill(QLatin1Char('\0'));
            *error = G_OpenError::PasswordNeeded;
            return nullptr;
        }
        TypedPassword keys(password);
        password.fill(QLatin1Char('\0'));
        options->SetSecretKeyProvider(&keys);
        document = GQ_OpenDocument(path, options, error);
        // The options hold a pointer to a local object, so it is taken out before `keys` goes out
        // of scope.
        options->SetSecretKeyProvider(nullptr);
        // An empty answer counts as a wrong one: the prompt says so and asks again.
        retry = true;
    }
    return document;
}

QString DocumentOpener::Reason(G_OpenError error)
{
    switch (error) {
    case G_OpenError::Missing:
        return QCoreApplication::translate("DocumentOpener", "The file does not exist.");
    case G_OpenError::Unreadable:
        return QCoreApplication::translate("DocumentOpener", "The file cannot be read.");
    case G_OpenError::Unsupported:
        return QCoreApplication::translate(
            "DocumentOpener", "It is not a PDF, XPS or OFD document.");
    case G_OpenError::Damaged:
        return QCoreApplication::translate(
            "DocumentOpener", "The document is damaged and cannot be read.");
    case G_OpenError::PasswordNeeded:
        return QCoreApplication::translate(
            "DocumentOpener", "The document is protected by a password.");
    case G_OpenError::WrongPassword:
        return QCoreApplication::translate("DocumentOpener", "The password is wrong.");
    case G_OpenError::None:
        break;
    }
    // Reached for None and for a value outside the enumeration. With no default label the compiler
    // can warn when a new error has no sentence.
    return QCoreApplication::translate("DocumentOpener", "The document cannot be opened.");
}
