#ifndef CORE_DOCUMENTOPENER_H
#define CORE_DOCUMENTOPENER_H

#include <viewshell.h>

#include <QtCore/QString>

class QWidget;

// Opens documents for the reader window, asking for the password of a protected one (again,
// with "wrong password", until it opens or the user gives up). The password lives only in
// the dialog and the key provider for the one attempt, and is overwritten afterwards.
class DocumentOpener
{
public:
    explicit DocumentOpener(QWidget *dialogParent);

    // The open document, or null with `*error` set; PasswordNeeded when the user cancelled
    // the password prompt.
    IG_Document *Open(const QString &path, G_OpenError *error);

    // Why a document could not be opened, in a sentence for the user.
    static QString Reason(G_OpenError error);

private:
    QWidget *m_Parent;
};

#endif // CORE_DOCUMENTOPENER_H
