/*
 * Builds a form with one masked field, whose text stays there after OK or Cancel until the caller
 * takes it with TakePassword or the dialog is destroyed.
 */
#include "passworddialog.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

PasswordDialog::PasswordDialog(const QString &fileName, bool retry, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(tr("Password"));
    auto *layout = new QVBoxLayout(this);
    auto *text
        = new QLabel(tr("“%1” is protected. Enter its password to open it.").arg(fileName), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    // The caller says whether an earlier try failed; the dialog itself never checks a password.
    if (retry) {
        auto *wrong = new QLabel(tr("Wrong password. Please try again."), this);
        wrong->setObjectName(QStringLiteral("wrongPassword"));
        QPalette palette = wrong->palette();
        palette.setColor(QPalette::WindowText, QColor(190, 0, 0));
        wrong->setPalette(palette);
        layout->addWidget(wrong);
    }
    m_Field = new QLineEdit(this);
    m_Field->setEchoMode(QLineEdit::Password);
    // Keeps the password out of input methods' dictionaries and history.
    m_Field->setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    layout->addWidget(m_Field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_Field->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    // The child widgets are deleted later, by the base class destructors, so m_Field is still
    // valid here.
    m_Field->clear();
}

QString PasswordDialog::TakePassword()
{
    // The copy has to come before clear(); a second call straight after returns an empty string.
    const QString password = m_Field->text();
    m_Field->clear();
    return password;
}
