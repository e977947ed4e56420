#include "QtPrompts.h"

#include "AppInfo.h"
#include "PasswordDialog.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// The texts keep the CR and CR LF breaks of the program's messages; Qt's boxes break lines on LF.
QString displayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// QMessageBox wraps any text wider than half the screen (at most 500 pixels), and the line breaker may
// break an address after its "//", so "https://" and the rest of the address end up on two lines. A line
// that fits on the screen is kept whole by giving the text its width; a longer one still wraps at words.
void keepLinesWhole(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* screen = box.screen();
    if (!label || !screen)
        return;
    box.ensurePolished();
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : box.text().split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // The box itself grows no wider than the screen (on a large one, 480 pixels less and at most 1000) and
    // breaks text anywhere beyond that; leave room for its margins and icon.
    const int screenWidth = screen->availableGeometry().width();
    const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    label->setMinimumWidth(qMin(widest + metrics.averageCharWidth(), boxLimit - 120));
}

int showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
            QWidget* owner)
{
    QMessageBox box(icon, title, displayText(text), buttons, owner);
    keepLinesWhole(box);
    return box.exec();
}

} // namespace

QtPrompts::QtPrompts(QWidget* owner) : m_owner(owner) {}

void QtPrompts::message(const QString& text)
{
    showBox(QMessageBox::NoIcon, AppInfo::applicationTitle(), text, QMessageBox::Ok, m_owner);
}

bool QtPrompts::messageWithAction(const QString& text, const QString& action)
{
    QMessageBox box(QMessageBox::NoIcon, AppInfo::applicationTitle(), displayText(text), QMessageBox::Ok, m_owner);
    QPushButton* actionButton = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    keepLinesWhole(box);
    box.exec();
    return box.clickedButton() == actionButton;
}

bool QtPrompts::question(const QString& text)
{
    return showBox(QMessageBox::NoIcon, AppInfo::applicationTitle(), text, QMessageBox::Yes | QMessageBox::No,
                   m_owner) == QMessageBox::Yes;
}

void QtPrompts::errorReport(const QString& text)
{
    showBox(QMessageBox::Warning, QStringLiteral("Application Error"), text, QMessageBox::Ok, m_owner);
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
    return openFilesFiltered(title, {{filterName, patterns}});
}

QStringList QtPrompts::openFilesFiltered(const QString& title, const QList<FileFilter>& filters)
{
    QFileDialog dialog(m_owner, title);
    prepareOpenFiles(dialog, filters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void QtPrompts::prepareOpenFiles(QFileDialog& dialog, const QString& filterName, const QStringList& patterns)
{
    prepareOpenFiles(dialog, QList<FileFilter>{{filterName, patterns}});
}

void QtPrompts::prepareOpenFiles(QFileDialog& dialog, const QList<FileFilter>& filters)
{
    // The platform dialogs shorten a filter name holding parentheses and match patterns case-sensitively.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The last parenthesised group holds the patterns; the name keeps its own parentheses and is all that shows.
    QStringList entries;
    for (const FileFilter& filter : filters)
        entries.append(filter.name + QStringLiteral(" (") + filter.patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    dialog.setNameFilters(entries);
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
