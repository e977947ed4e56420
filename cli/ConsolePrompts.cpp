#include "ConsolePrompts.h"

#include "Console.h"
#include "ConsoleText.h"
#include "ConversionRun.h"

#include "Lifetime.h"
#include "StoppableIo.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <QRegularExpression>

ConsolePrompts::ConsolePrompts(Console& console) : m_console(console) {}

void ConsolePrompts::message(const QString& text)
{
    m_messages.append(ConsoleText::lines(text));
}

bool ConsolePrompts::question(const QString&)
{
    return false;
}

QString ConsolePrompts::plainSentence(const QString& reportText)
{
    const QStringList lines = ConsoleText::lines(reportText).split(QLatin1Char('\n'));
    QString description = lines.value(0).trimmed();
    if (description.endsWith(QLatin1Char('.')))
        description.chop(1);
    // The report's second line names the procedure: "in <prefix>Module.Procedure at line N".
    static const QRegularExpression where(QStringLiteral("\\.([A-Za-z0-9_]+\\.[A-Za-z0-9_]+) at line (\\d+)"));
    const QRegularExpressionMatch match = where.match(lines.value(1));
    QString doing;
    if (match.hasMatch()) {
        const QString procedure = match.captured(1);
        const int line = match.captured(2).toInt();
        if (procedure == QLatin1String("Convert.Rar2Zip"))
            doing = QStringLiteral("while converting an archive");
        else if (procedure == QLatin1String("AddFolder.GetSubDirectories2016"))
            doing = QStringLiteral("while searching a folder");
        else if (procedure == QLatin1String(ConversionRun::kLocation) && line == 116)
            doing = QStringLiteral("while creating the work folder");
        else if (procedure == QLatin1String(ConversionRun::kLocation) && line == 122)
            doing = QStringLiteral("while writing the archiver into the work folder");
    }
    return doing.isEmpty() ? description + QLatin1Char('.') : description + QLatin1Char(' ') + doing + QLatin1Char('.');
}

void ConsolePrompts::errorReport(const QString& text)
{
    m_console.complain(QStringLiteral("ferrowick-convert: ") + plainSentence(text));
}

QString ConsolePrompts::inputBox(const QString&, const QString&, const QString&)
{
    return {};
}

QStringList ConsolePrompts::openFiles(const QString&, const QString&, const QStringList&)
{
    return {};
}

QString ConsolePrompts::pickFolder(const QString&, const QString&)
{
    return {};
}

Prompts::PasswordAnswer ConsolePrompts::password(const QString& archiveName, bool wrongBefore)
{
#ifdef Q_OS_UNIX
    if (!isatty(STDIN_FILENO) || Lifetime::stopRequested())
        return {};
    // The question starts a line of its own, never behind the bar.
    m_console.clearBar();
    QByteArray prompt;
    if (wrongBefore)
        prompt += "The password was wrong.\n";
    prompt += "Password for " + ConsoleText::shown(archiveName).toUtf8() + ": ";
    StoppableIo::HiddenLine typed = StoppableIo::askHidden(prompt);
    PasswordAnswer answer;
    // End of input (Ctrl-D) skips the archive; an empty line is an answer like any other. A stop skips it too.
    if (typed.status == StoppableIo::Status::Done && (!typed.endOfInput || !typed.text.isEmpty())) {
        answer.skipped = false;
        answer.password = QString::fromUtf8(typed.text);
    }
    typed.text.fill('\0');
    return answer;
#else
    Q_UNUSED(archiveName);
    Q_UNUSED(wrongBefore);
    return {};
#endif
}
