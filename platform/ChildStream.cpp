#include "ChildStream.h"

#include "ChildProcess.h"
#include "Lifetime.h"

#include <QProcess>

namespace {

// How often a wait looks at Lifetime::stopRequested().
constexpr int kStopCheckMs = 50;
// How long a stopped child may take to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 400;
// Messages beyond this are repetition; the rest is drained and dropped.
constexpr qsizetype kErrorsLimit = 256 * 1024;

} // namespace

ChildStream::ChildStream() = default;

ChildStream::~ChildStream()
{
    stop();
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
    if (options.input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    if (!options.environment.isEmpty())
        p.setProcessEnvironment(options.environment);
    if (!options.workingDirectory.isEmpty())
        p.setWorkingDirectory(options.workingDirectory);
    ChildProcess::confine(p);
    p.start(options.input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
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
    QProcess& p = *m_process;
    while (true) {
        if (Lifetime::stopRequested()) {
            stop();
            return -1;
        }
        if (p.bytesAvailable() > 0) {
            const qint64 got = p.read(buffer, max);
            drainErrors();
            return got;
        }
        if (p.state() == QProcess::NotRunning) {
            // Qt read what was left in the pipes when the child ended.
            drainErrors();
            if (p.bytesAvailable() > 0)
                continue;
            m_status = Status::Ended;
            return 0;
        }
        p.waitForReadyRead(kStopCheckMs);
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
        p.readAllStandardOutput();
    }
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
