#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace TestSupport {

// Test tables are written once with "/" and read with the platform's separator.
QString native(const QString& path);

// The archiver program tests run; empty when the build has none.
QString archiver();

// The shared corpus of real RAR archives; empty when it is not on this machine.
QString corpusDir();

// A helper program built next to the tests.
QString helperProgram(const QString& name);

// Runs work in a child process without root's right to read any folder, so that a folder with no
// permissions is unreadable even when the tests run as root; work runs in this process otherwise.
// Empty lines of the result are dropped.
QStringList withoutPrivileges(const std::function<QStringList()>& work);

// Records the files (not folders) opened in one folder from its making on (inotify).
class OpenWatch
{
public:
    explicit OpenWatch(const QString& folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The names opened since the last call, once per opening.
    QStringList openedFiles();

private:
    int m_fd;
};

// True while the process exists and has not ended (a zombie that no one has reaped yet has ended).
bool processRuns(qint64 pid);

// The state letter of a process ('R', 'S', 'T' when stopped, 'Z', ...); 0 when there is none.
char processState(qint64 pid);

// True when signalNumber waits for delivery to the process (for example while it is stopped).
bool signalPending(qint64 pid, int signalNumber);

// Bytes that do not compress, the same for the same seed.
QByteArray noise(qsizetype size, quint32 seed);

// The processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid);

// A process's program and arguments; empty when it has ended (or is a zombie).
QList<QByteArray> commandLine(qint64 pid);

// True when the process runs the archiver, from its file or from memory (started as "/proc/PID/fd/N").
bool runsArchiver(qint64 pid);

// The path that starts the archiver that a converter (pid) holds in memory; empty when it holds none.
QString archiverInMemoryOf(qint64 pid);

// Runs work on a thread of its own, as a run goes, while this thread's events (timers that watch and stop it)
// keep running; returns when work has.
void onThread(const std::function<void()>& work);

} // namespace TestSupport
