#include "ConsolePrompts.h"

#include "Console.h"
#include "ConsoleText.h"

#include "Lifetime.h"
#include "StoppableIo.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif


ConsolePrompts::ConsolePrompts(Console& console) : m_console(console) {}

void ConsolePrompts::message(const QString& text)
{
    m_messages.append(ConsoleText::lines(text));
}

bool ConsolePrompts::question(const QString&)
{
    return false;
}

namespace {

// What the program was doing when an error of that step came, as the console says it.
const char* doingOf(FailureStep step)
{
    switch (step) {
    case FailureStep::WorkFolder:
    case FailureStep::ListSource:
    case FailureStep::FindPasswords:
    case FailureStep::RemovePending:
        return "while converting an archive";
    case FailureStep::SearchFolder:
        return "while searching a folder";
    case FailureStep::CreateWorkRoot:
        return "while creating the work folder";
    case FailureStep::StageArchiver:
        return "while writing the archiver into the work folder";
    case FailureStep::RemoveWorkRoot:
    case FailureStep::None:
        break;
    }
    return nullptr;
}

} // namespace

QString ConsolePrompts::plainSentence(const TrappedError& error)
{
    QString description = ConsoleText::lines(error.description).trimmed();
    if (description.endsWith(QLatin1Char('.')))
        description.chop(1);
    const char* doing = doingOf(error.step);
    return doing ? description + QLatin1Char(' ') + QLatin1String(doing) + QLatin1Char('.')
                 : description + QLatin1Char('.');
}

void ConsolePrompts::errorReport(const QString& text)
{
    // Only a report that came without its facts: its first line is the error's own words.
    m_console.complain(QStringLiteral("ferrowick-convert: ") +
                       plainSentence({ConsoleText::lines(text).section(QLatin1Char('\n'), 0, 0), {}, 0, text}));
}

void ConsolePrompts::trappedError(const TrappedError& error)
{
    m_console.complain(QStringLiteral("ferrowick-convert: ") + plainSentence(error));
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
