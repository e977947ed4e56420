#include "ConsolePrompts.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// A name cannot drive the terminal: control characters are shown as escapes.
QString terminalSafe(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QString consoleText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

ConsolePrompts::ConsolePrompts(FILE* out, FILE* err)
    : m_out(out)
    , m_err(err)
{
}

void ConsolePrompts::message(const QString& text)
{
    std::fputs(consoleText(text).toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

bool ConsolePrompts::question(const QString&)
{
    return false;
}

void ConsolePrompts::errorReport(const QString& text)
{
    std::fputs(consoleText(text).toLocal8Bit().constData(), m_err);
    std::fputc('\n', m_err);
    std::fflush(m_err);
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
    if (!isatty(STDIN_FILENO))
        return {};
    // The terminal itself, so that the prompt shows even when the output goes to a file.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return {};
    QByteArray prompt;
    if (wrongBefore)
        prompt += "The password was wrong.\n";
    prompt += "Password for " + terminalSafe(archiveName).toUtf8() + ": ";
    if (::write(tty, prompt.constData(), size_t(prompt.size())) < 0) {
        ::close(tty);
        return {};
    }
    termios saved{};
    const bool echoOff = tcgetattr(tty, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    QByteArray typed;
    char c = 0;
    bool ended = false;
    while (::read(tty, &c, 1) == 1) {
        if (c == '\n') {
            ended = true;
            break;
        }
        typed.append(c);
    }
    if (echoOff)
        tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    PasswordAnswer answer;
    // End of input (Ctrl-D) skips the archive; an empty line is an answer like any other.
    if (ended || !typed.isEmpty()) {
        answer.skipped = false;
        answer.password = QString::fromUtf8(typed);
    }
    typed.fill('\0');
    return answer;
#else
    Q_UNUSED(archiveName);
    Q_UNUSED(wrongBefore);
    return {};
#endif
}
