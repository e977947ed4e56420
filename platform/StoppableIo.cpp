#include "StoppableIo.h"

#include "StopSignals.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace StoppableIo {

#ifdef Q_OS_UNIX

namespace {

// A FIFO without a reader refuses a non-blocking open; it is tried again this often.
constexpr int kReaderRetryMs = 100;
// After a stop, a reader that takes nothing for this long is not waited for any more.
constexpr int kStoppingWriteMs = 1000;

// Fails, with the reason in error, when the wait ended for another reason than fd being ready.
Status waited(StopSignals::Wait wait, int& error)
{
    switch (wait) {
    case StopSignals::Wait::Ready:
    case StopSignals::Wait::TimedOut:
        return Status::Done;
    case StopSignals::Wait::Stopped:
        return Status::Stopped;
    case StopSignals::Wait::Failed:
        break;
    }
    error = errno;
    return Status::Failed;
}

} // namespace

HiddenLine askHidden(const QByteArray& prompt)
{
    HiddenLine line;
    // The terminal itself, so that the prompt shows even when the output goes to a file.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return line;
    // Echo goes off before the question shows, so that an answer typed as soon as it shows is neither echoed
    // nor flushed away.
    termios saved{};
    const bool hidden = ::tcgetattr(tty, &saved) == 0;
    if (hidden) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL; // the line feed still shows, so the next output starts on a line of its own
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    char buffer[256];
    bool lineEnded = false;
    int error = 0;
    const bool asked = ::write(tty, prompt.constData(), size_t(prompt.size())) == ssize_t(prompt.size());
    while (asked) {
        // Waiting in poll rather than in read: a signal that lands on another thread does not interrupt a read.
        const Status status = waited(StopSignals::waitFor(tty, StopSignals::Direction::Read), error);
        if (status != Status::Done) {
            line.status = status;
            break;
        }
        // The terminal hands over a whole line, or what came before Ctrl-D.
        const ssize_t count = ::read(tty, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0) {
            line.status = Status::Failed;
            break;
        }
        if (count == 0) {
            line.status = Status::Done;
            line.endOfInput = true;
            break;
        }
        const auto* newline = static_cast<const char*>(std::memchr(buffer, '\n', size_t(count)));
        line.text.append(buffer, newline ? newline - buffer : count);
        if (newline) {
            line.status = Status::Done;
            lineEnded = true;
            break;
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    if (hidden)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    if (!lineEnded) {
        [[maybe_unused]] const ssize_t written = ::write(tty, "\n", 1);
    }
    ::close(tty);
    return line;
}

Status readAll(const QByteArray& path, QByteArray& content, int& error)
{
    // Non-blocking: a FIFO's open would otherwise wait for a writer where no signal can end the wait.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return Status::Failed;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return Status::Failed;
    }
    Status status = Status::Done;
    char buffer[4096];
    for (;;) {
        // Before every read: a FIFO that no writer opened yet reads as its end.
        status = waited(StopSignals::waitFor(fd, StopSignals::Direction::Read), error);
        if (status != Status::Done)
            break;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0) {
            error = errno;
            status = Status::Failed;
            break;
        }
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    ::explicit_bzero(buffer, sizeof buffer);
    ::close(fd);
    return status;
}

Status openForWriting(const QByteArray& path, int& fd, int& error)
{
    struct stat info
    {
    };
    const bool fifo = ::stat(path.constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    for (;;) {
        fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0)
            return Status::Done;
        if (!fifo || errno != ENXIO) {
            error = errno;
            return Status::Failed;
        }
        // No reader yet.
        const Status status = waited(StopSignals::waitFor(-1, StopSignals::Direction::Read, kReaderRetryMs), error);
        if (status != Status::Done)
            return status;
    }
}

Status writeAll(int fd, const QByteArray& bytes, int& error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count > 0) {
            done += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            error = errno;
            return Status::Failed;
        }
        // The reader has not taken what came before. A stopping run still writes what it can: the reader
        // learns what became of every job, unless it stops reading.
        const StopSignals::Wait wait = StopSignals::waitFor(fd, StopSignals::Direction::Write);
        if (wait == StopSignals::Wait::Stopped) {
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, kStoppingWriteMs) <= 0)
                return Status::Stopped;
        } else if (wait == StopSignals::Wait::Failed) {
            error = errno;
            return Status::Failed;
        }
    }
    return Status::Done;
}

#else

HiddenLine askHidden(const QByteArray&)
{
    return {};
}

Status readAll(const QByteArray&, QByteArray&, int& error)
{
    error = ENOSYS;
    return Status::Failed;
}

Status openForWriting(const QByteArray&, int& fd, int& error)
{
    fd = -1;
    error = ENOSYS;
    return Status::Failed;
}

Status writeAll(int, const QByteArray&, int& error)
{
    error = ENOSYS;
    return Status::Failed;
}

#endif

} // namespace StoppableIo
