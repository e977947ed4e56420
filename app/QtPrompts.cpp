#include "QtPrompts.h"

#include "AppInfo.h"
#include "PasswordDialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// The texts keep the CR and CR LF breaks of the program's messages; Qt's boxes break lines on LF.
QString displayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

QtPrompts::QtPrompts(QWidget* owner) : m_owner(owner) {}

void QtPrompts::message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, AppInfo::applicationTitle(), displayText(text), QMessageBox::Ok, m_owner);
    box.exec();
}

bool QtPrompts::question(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, AppInfo::applicationTitle(), displayText(text),
                    QMessageBox::Yes | QMessageBox::No, m_owner);
    return box.exec() == QMessageBox::Yes;
}

void QtPrompts::errorReport(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"), displayText(text), QMessageBox::Ok,
                    m_owner);
    box.exec();
}

QString QtPrompts::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_owner, title, displayText(prompt), QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : QString();
}

QStringList QtPrompts::openFiles(const QString& title, const QString& filterName, const QStringList& patterns)
{
    QFileDialog dialog(m_owner, title);
    prepareOpenFiles(dialog, filterName, patterns);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void QtPrompts::prepareOpenFiles(QFileDialog& dialog, const QString& filterName, const QStringList& patterns)
{
    // The platform dialogs shorten a filter name holding parentheses and match patterns case-sensitively.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The last parenthesised group holds the patterns; the name keeps its own parentheses and is all that shows.
    dialog.setNameFilter(filterName + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // "*.RAR" and "*.R01" as well: the names come from systems where letter case does not count.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
}

QString QtPrompts::pickFolder(const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(m_owner, title, startFolder, QFileDialog::ShowDirsOnly);
}

Prompts::PasswordAnswer QtPrompts::password(const QString& archiveName, bool wrongBefore)
{
    PasswordDialog dialog(archiveName, wrongBefore, m_owner);
    dialog.exec();
    return dialog.answer();
}
