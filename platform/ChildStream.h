#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// A child whose standard output the calling thread pulls in blocking pieces, with no event loop, while its
// standard error is drained and kept for the messages. The child runs confined (ChildProcess::confine: its
// own process group, the death signal); the death signal follows the thread that starts it, so start, read
// and destroy it on one thread that outlives it. A stop requested (Lifetime) ends the child with everything
// it started within a fraction of a second, and no child starts once a stop was requested. Destroying a
// stream whose child still runs stops the child.
class ChildStream
{
public:
    struct Options
    {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment = {}; // empty: ours
        QString workingDirectory = {};        // empty: ours
        // Written to the child's standard input, which is then closed (closed at once when empty): the way to
        // hand it a secret.
        QByteArray input = {};
    };

    enum class Status { Running, Ended, Stopped, FailedToStart };

    ChildStream();
    ~ChildStream();
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;

    // False when the child could not start (startError() says why) or a stop was requested.
    bool start(const Options& options);
    // Up to max bytes of the child's output, waiting until there are some; 0 once the output has ended, -1
    // when the child was stopped (or never ran).
    qint64 read(char* buffer, qint64 max);
    // Waits for the child's end: its exit code, or -1 when it crashed or was stopped.
    int finish();
    // Ends the child and its group now.
    void stop();

    Status status() const { return m_status; }
    qint64 processId() const;
    QString startError() const { return m_startError; }
    // What the child wrote on its standard error so far (the first 256 KiB).
    const QByteArray& errors() const { return m_errors; }

private:
    void drainErrors();
    void discardOutput();
    void closeOutput();

    std::unique_ptr<QProcess> m_process;
    // The read end of the child's standard output: a pipe of our own, as large as the system allows, read
    // straight into the caller's buffer.
    int m_output = -1;
    Status m_status = Status::FailedToStart;
    QString m_startError;
    QByteArray m_errors;
};
