#ifndef CORE_PASSWORDDIALOG_H
#define CORE_PASSWORDDIALOG_H

#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;

// Asks for the password of a protected document; after a failed try it says so and asks again.
class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    PasswordDialog(const QString &fileName, bool retry, QWidget *parent = nullptr);
    ~PasswordDialog() override;

    // Takes the password out of the dialog: the field is emptied.
    QString TakePassword();

private:
    QLineEdit *m_Field = nullptr;
};

#endif // CORE_PASSWORDDIALOG_H
