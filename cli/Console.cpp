/*
 * Writes the run's lines and report bytes to standard output and standard error, and records the
 * first failure on standard output so that the run stops and later messages go to standard error.
 * A progress bar drawn on a terminal's standard error is erased before every other line, so no
 * line lands behind it.
 */
#include "Console.h"

#include "Lifetime.h"

#include <cerrno>
#include <sys/ioctl.h>

Console::Console(FILE* out, FILE* err, bool errIsTerminal) : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal) {}

bool Console::write(FILE* stream, const QByteArray& bytes)
{
    // errno is zeroed first, so a failed write that sets no errno can be told apart and recorded
    // as EIO.
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
                         std::fflush(stream) == 0;
    // Only the first failure on standard output keeps its errno and requests the stop; failures on
    // standard error are not recorded.
    if (!written && stream == m_out && m_outputError == 0) {
        m_outputError = errno != 0 ? errno : EIO;
        Lifetime::requestStop();
    }
    if (!written)
        std::clearerr(stream);
    return written;
}

void Console::say(const QString& line)
{
    clearBar();
    // Once standard output has failed, the run is stopping and reports on standard error what it did.
    if (m_outputCarriesReport || m_outputError != 0)
        complain(line);
    else
        write(m_out, (line + QLatin1Char('\n')).toUtf8());
}

void Console::complain(const QString& line)
{
    clearBar();
    write(m_err, (line + QLatin1Char('\n')).toUtf8());
}

bool Console::writeOut(const QByteArray& bytes)
{
    // After standard output has failed, no more report bytes are tried.
    return m_outputError == 0 && write(m_out, bytes);
}

void Console::showBar(const QString& line)
{
    clearBar();
    if (!m_errIsTerminal)
        return;
    std::fputs(line.toUtf8().constData(), m_err);
    std::fflush(m_err);
    m_barShown = true;
}

int Console::barWidth() const
{
    winsize size{};
    // A failed size query, or a reported width of 0, gives 80 columns.
    if (::ioctl(::fileno(m_err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void Console::clearBar()
{
    if (m_barShown) {
        // Carriage return, then erase to end of line: the bar goes and the cursor sits at column
        // 0.
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
    }
}
