#include "ChildStream.h"

#include "ChildProcess.h"
#include "Lifetime.h"

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// How often a wait looks at Lifetime::stopRequested().
constexpr int kStopCheckMs = 50;
// How long a stopped child may take to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 400;
// Messages beyond this are repetition; the rest is drained and dropped.
constexpr qsizetype kErrorsLimit = 256 * 1024;
// The output pipe's size: a bulk stream crosses it in a few hundred hand-overs instead of thousands.
constexpr int kPipeSize = 1 << 20;

} // namespace

ChildStream::ChildStream() = default;

ChildStream::~ChildStream()
{
    stop();
    closeOutput();
}

void ChildStream::discardOutput()
{
    char scratch[64 * 1024];
    pollfd ready{m_output, POLLIN, 0};
    while (m_output >= 0 && ::poll(&ready, 1, 0) > 0) {
        const ssize_t got = ::read(m_output, scratch, sizeof scratch);
        if (got <= 0 && !(got < 0 && errno == EINTR)) {
            closeOutput();
            return;
        }
    }
}

void ChildStream::closeOutput()
{
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
}

bool ChildStream::start(const Options& options)
{
    // The last moment to hear a stop before there is a child to stop.
    if (m_process || Lifetime::stopRequested()) {
        m_status = Status::Stopped;
        return false;
    }
    m_process = std::make_unique<QProcess>();
    QProcess& p = *m_process;
    p.setProgram(options.program);
    p.setArguments(options.arguments);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setReadChannel(QProcess::StandardError);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        m_startError = QStringLiteral("pipe2: ") + QString::fromLocal8Bit(::strerror(errno));
        m_status = Status::FailedToStart;
        return false;
    }
    ::fcntl(pipe[0], F_SETPIPE_SZ, kPipeSize); // a smaller pipe only costs speed
    // Read first, wait only when nothing is there: one call per piece while the child keeps up.
    ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
    m_output = pipe[0];
    p.setStandardOutputFile(QProcess::nullDevice());
    if (options.input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    if (!options.environment.isEmpty())
        p.setProcessEnvironment(options.environment);
    if (!options.workingDirectory.isEmpty())
        p.setWorkingDirectory(options.workingDirectory);
    ChildProcess::confine(p, pipe[1]);
    p.start(options.input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    // The child holds the write end now: the output ends when it does.
    ::close(pipe[1]);
    if (!p.waitForStarted(-1)) {
        m_startError = p.errorString();
        m_status = Status::FailedToStart;
        return false;
    }
    m_status = Status::Running;
    if (!options.input.isEmpty()) {
        // A few bytes: the pipe takes them whether or not the child reads them.
        p.write(options.input);
        p.closeWriteChannel();
        p.waitForBytesWritten(kStopCheckMs);
    }
    return true;
}

qint64 ChildStream::read(char* buffer, qint64 max)
{
    if (!m_process || m_status == Status::Stopped || m_status == Status::FailedToStart)
        return -1;
    if (m_output < 0)
        return 0;
    while (true) {
        if (Lifetime::stopRequested()) {
            stop();
            return -1;
        }
        const ssize_t got = ::read(m_output, buffer, size_t(std::min<qint64>(max, 1 << 30)));
        if (got > 0)
            return got;
        if (got == 0) {
            closeOutput();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return -1;
        pollfd ready{m_output, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kStopCheckMs);
        if (polled < 0 && errno != EINTR)
            return -1;
        if (polled != 0)
            continue;
        // Nothing came for a while: the child may be writing messages, which must not fill their pipe.
        m_process->waitForReadyRead(0);
        drainErrors();
    }
}

int ChildStream::finish()
{
    if (!m_process || m_status == Status::Stopped || m_status == Status::FailedToStart)
        return -1;
    QProcess& p = *m_process;
    while (p.state() != QProcess::NotRunning) {
        if (Lifetime::stopRequested()) {
            stop();
            return -1;
        }
        // Output nobody reads any more must not hold the child up.
        p.waitForFinished(kStopCheckMs);
        drainErrors();
        discardOutput();
    }
    closeOutput();
    drainErrors();
    m_status = Status::Ended;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void ChildStream::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ChildProcess::stop(*m_process, kStopGraceMs);
        m_status = Status::Stopped;
    }
}

qint64 ChildStream::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void ChildStream::drainErrors()
{
    const QByteArray bytes = m_process->readAllStandardError();
    if (m_errors.size() < kErrorsLimit)
        m_errors.append(bytes.left(kErrorsLimit - m_errors.size()));
}
