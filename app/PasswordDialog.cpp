/*
 * Builds the modal question for one archive's password and turns the way it was closed into a
 * Prompts::PasswordAnswer. The constructor stacks an optional wrong-password notice, the prompt,
 * the hidden field, the checkbox and the buttons. answer() is read after exec() and before the
 * dialog is destroyed, because the destructor empties the field.
 */
#include "PasswordDialog.h"

#include "AppInfo.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(const QString& archiveName, bool wrongBefore, QWidget* parent)
    : QDialog(parent)
    , m_prompt(new QLabel(this))
    , m_password(new QLineEdit(this))
    , m_forRemaining(new QCheckBox(QStringLiteral("Try this password for the remaining archives"), this))
{
    setWindowTitle(AppInfo::applicationTitle());
    auto* layout = new QVBoxLayout(this);
    if (wrongBefore) {
        auto* wrong = new QLabel(QStringLiteral("The password was wrong."), this);
        // The object name lets the notice be found with findChild.
        wrong->setObjectName(QStringLiteral("wrongPassword"));
        layout->addWidget(wrong);
    }
    // The name is shown as plain text, whatever characters it holds.
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setText(QStringLiteral("Password for %1:").arg(archiveName));
    // Ties the label to the field it describes, for its shortcut and for accessibility.
    m_prompt->setBuddy(m_password);
    layout->addWidget(m_prompt);

    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(QStringLiteral("Password"));
    // No input method may keep or predict what is typed.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    layout->addWidget(m_password);
    layout->addWidget(m_forRemaining);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok);
    // Skip has the reject role, so it ends the dialog the same way Escape or closing the window
    // does.
    buttons->addButton(QStringLiteral("Skip this archive"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_password->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    // Leave no copy of the secret in the widget's buffers longer than needed.
    m_password->clear();
}

Prompts::PasswordAnswer PasswordDialog::answer() const
{
    // Skip, Escape and closing all give the default-constructed answer, and whatever was typed is
    // dropped.
    if (result() != QDialog::Accepted)
        return {};
    return {false, m_password->text(), m_forRemaining->isChecked()};
}
