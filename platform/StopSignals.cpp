#include "StopSignals.h"

#include "Lifetime.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// [0] is written by the handler, [1] read by the notifier. One pair per process: signals are.
int g_pair[2] = {-1, -1};
// The first signal. Lock-free, so the handler may set it: the handler and every reader touch it without a
// lock that the handler could find taken.
std::atomic<int> g_first = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// A stop that does not come through the socket pair (a window's close, a closed output) is seen within this.
constexpr int kSliceMs = 250;

bool stopping()
{
    return g_first.load() != 0 || Lifetime::stopRequested();
}

extern "C" void onStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    int none = 0;
    g_first.compare_exchange_strong(none, signalNumber);
    // Before the byte: whoever wakes on the byte finds the flag already set.
    Lifetime::requestStop();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a burst of signals that fills the socket loses bytes, never blocks the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
    errno = savedErrno;
}
#endif

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!m_installed)
        return;
    for (int signalNumber : kSignals)
        ::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
#endif
}

bool StopSignals::install()
{
#ifdef Q_OS_UNIX
    if (m_installed)
        return true;
    g_first = 0;
    // CLOEXEC: the archiver must not inherit either end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return false;
    ::fcntl(g_pair[0], F_SETFL, ::fcntl(g_pair[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_pair[1], F_SETFL, ::fcntl(g_pair[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignals);
    m_installed = true;

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    }
    return true;
#else
    return false;
#endif
}

void StopSignals::readSignals()
{
#ifdef Q_OS_UNIX
    unsigned char bytes[16];
    while (::read(g_pair[1], bytes, sizeof bytes) > 0) {
    }
    // The handler has stopped the run already; the first signal decides the exit status.
    if (!m_announced && g_first.load() != 0) {
        m_announced = true;
        emit stopRequested(g_first.load());
    }
#endif
}

int StopSignals::received() const
{
#ifdef Q_OS_UNIX
    return m_installed ? g_first.load() : 0;
#else
    return 0;
#endif
}

StopSignals::Wait StopSignals::waitFor(int fd, Direction direction, int timeoutMs)
{
#ifdef Q_OS_UNIX
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        if (stopping())
            return Wait::Stopped;
        // Negative descriptors are ignored by poll: without a pair (no handler installed) only the slices
        // notice a stop.
        pollfd fds[2] = {{fd, short(direction == Direction::Read ? POLLIN : POLLOUT), 0}, {g_pair[1], POLLIN, 0}};
        const int slice =
            int(std::min<qint64>(kSliceMs, deadline.remainingTime() < 0 ? kSliceMs : deadline.remainingTime()));
        if (::poll(fds, 2, slice) < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        if (stopping())
            return Wait::Stopped;
        if (fds[0].revents & POLLNVAL) {
            errno = EBADF;
            return Wait::Failed;
        }
        // An error or a hang-up is ready too: the read or write that follows says what it was.
        if (fds[0].revents != 0)
            return Wait::Ready;
        if (deadline.hasExpired())
            return Wait::TimedOut;
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(direction);
    Q_UNUSED(timeoutMs);
    return Wait::Ready;
#endif
}

QString StopSignals::name(int signalNumber)
{
#ifdef Q_OS_UNIX
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
#endif
    return QString::number(signalNumber);
}
