#include "Console.h"

#include "Lifetime.h"

#include <cerrno>

Console::Console(FILE* out, FILE* err, bool errIsTerminal) : m_out(out), m_err(err), m_errIsTerminal(errIsTerminal) {}

bool Console::write(FILE* stream, const QByteArray& bytes)
{
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
                         std::fflush(stream) == 0;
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
    return m_outputError == 0 && write(m_out, bytes);
}

void Console::showBar(int percent)
{
    clearBar();
    if (!m_errIsTerminal)
        return;
    constexpr int width = 30;
    const int filled = percent * width / 100;
    std::fprintf(m_err, "[%s%s] %3d%%", QByteArray(filled, '#').constData(),
                 QByteArray(width - filled, '-').constData(), percent);
    std::fflush(m_err);
    m_barShown = true;
}

void Console::clearBar()
{
    if (m_barShown) {
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
    }
}
