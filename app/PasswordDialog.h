#pragma once

#include "Prompts.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// Asks for one archive's password: hidden input, OK, "Skip this archive", and whether to go on with this
// password for the rest of the run without asking.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    PasswordDialog(const QString& archiveName, bool wrongBefore, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    Prompts::PasswordAnswer answer() const;

    QLineEdit* passwordField() const { return m_password; }
    QCheckBox* forRemainingBox() const { return m_forRemaining; }
    QLabel* promptLabel() const { return m_prompt; }

private:
    QLabel* m_prompt;
    QLineEdit* m_password;
    QCheckBox* m_forRemaining;
};
