/*
 * Gathers helpers the tests share: environment lookups for the archiver and the RAR corpus, a way
 * to run work without root's privileges, an inotify watch that reports files opened in a folder,
 * readers of Linux /proc for a process's state, pending signals, children, command line and
 * program, and a runner that puts work on its own thread while this thread's events go on. The
 * /proc readers take a pid and give 0, false or an empty value when the files they need cannot be
 * read.
 */
#include "TestSupport.h"

#include <QRandomGenerator>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace TestSupport {

// On Windows each '/' becomes '\'; elsewhere the separator is '/' and the path comes back
// unchanged.
QString native(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('/'), QDir::separator());
    return result;
}

QString archiver()
{
    // Empty unless the variable names an executable file; an unset variable gives an empty path,
    // which is not executable.
    const QString path = qEnvironmentVariable("FQ_TEST_ARCHIVER");
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString corpusDir()
{
    // The folder counts only when it holds expected.tsv, and it is returned in absolute form even
    // when the variable holds a relative path.
    const QString path = qEnvironmentVariable("FQ_CORPUS_DIR");
    return QFileInfo(path + QStringLiteral("/expected.tsv")).exists() ? QDir(path).absolutePath() : QString();
}

QString helperProgram(const QString& name)
{
    // applicationDirPath is the folder of the running test binary, so helpers must be built next
    // to it.
    QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
#ifdef Q_OS_WIN
    path += QStringLiteral(".exe");
#endif
    return path;
}

QStringList withoutPrivileges(const std::function<QStringList()>& work)
{
    // Not root: permission bits already apply, so work runs in this process without a fork.
    if (::geteuid() != 0)
        return work();
    int fds[2];
    if (::pipe(fds) != 0)
        return {QStringLiteral("pipe failed")};
    const pid_t child = ::fork();
    // The child closes the read end and drops the group before the user, since setgid is refused
    // once the user is no longer root. A failed drop exits with 2 and a short write with 3. _exit
    // skips the atexit handlers and stream flushing inherited from the parent.
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Lines are joined with '\n' and split again by the parent, so a line that itself holds
        // '\n' comes back as several lines.
        const QByteArray out = QFile::encodeName(work().join(QLatin1Char('\n')));
        const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so read returns 0 once the child exits. Reading
    // everything before waitpid stops a child that writes more than the pipe holds from blocking
    // for good.
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any non-zero exit, including the 2 or 3 above or a crash, yields the single line "child
    // failed".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("child failed")};
    QStringList result;
    // Empty lines are dropped: "a\n\nb" gives ["a", "b"], and no output gives an empty list.
    for (const QByteArray& line : out.split('\n')) {
        if (!line.isEmpty())
            result.append(QFile::decodeName(line));
    }
    return result;
}

// A non-blocking descriptor lets openedFiles drain events and return instead of waiting. If the
// watch cannot be added, the descriptor is closed and m_fd left at -1, which isValid reports.
OpenWatch::OpenWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

OpenWatch::~OpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList OpenWatch::openedFiles()
{
    QStringList names;
    alignas(inotify_event) char buffer[8192];
    // Reads until no event is left, when the non-blocking read fails, so each call returns just
    // the events queued since the last one.
    for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Opens of subfolders (IN_ISDIR) and of the watched folder itself (len 0, no name) are
            // left out.
            if (!(event->mask & IN_ISDIR) && event->len > 0)
                names.append(QFile::decodeName(event->name));
            // Each record is the fixed header followed by len name bytes, so the next record
            // starts that far on; the buffer is aligned for the header cast.
            p += sizeof(inotify_event) + event->len;
        }
    }
    return names;
}

namespace {

// The state letter and parent of /proc/PID/stat; the name in brackets may hold blanks and brackets itself.
bool readStat(qint64 pid, char* state, qint64* parent)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    // The last ')' is used because the name may hold ')'. For "42 (a) b) S 1 ...", mid(close + 2)
    // skips ") " to give "S 1 ...", so field 0 is the state and field 1 the parent.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return false;
    *state = fields.at(0).at(0);
    *parent = fields.at(1).toLongLong();
    return true;
}

} // namespace

bool processRuns(qint64 pid)
{
    const char state = processState(pid);
    // 0 means no readable stat; 'Z' (zombie) and 'X' (dead) have ended.
    return state != 0 && state != 'Z' && state != 'X';
}

char processState(qint64 pid)
{
    char state = 0;
    qint64 parent = 0;
    // A pid of 0 or below is refused before /proc is read.
    return pid > 0 && readStat(pid, &state, &parent) ? state : 0;
}

bool signalPending(qint64 pid, int signalNumber)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Signal n is bit n-1 of the hex masks; for example, signal 19 tests 0x40000.
    const quint64 bit = quint64(1) << (signalNumber - 1);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Pending for the thread, or for the whole process.
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) {
            // mid(7) drops the seven-character "SigPnd:" or "ShdPnd:" key before the hex mask is
            // parsed.
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit)
                return true;
        }
    }
    return false;
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    // Each thread lists the children it started; without that file, every process names its parent.
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // With no task folders, for instance when the pid is gone, the fallback scan is chosen at
    // once.
    bool listed = !tasks.isEmpty();
    for (const QString& task : tasks) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!f.open(QIODevice::ReadOnly)) {
            // One unreadable children file makes the per-task lists incomplete, so the scan below
            // replaces them.
            listed = false;
            break;
        }
        for (const QByteArray& child : f.readAll().split(' ')) {
            // Listed children that have already ended are left out, in line with the fallback's
            // state check.
            if (!child.trimmed().isEmpty() && processRuns(child.trimmed().toLongLong()))
                children.append(child.trimmed().toLongLong());
        }
    }
    if (listed)
        return children;
    // Drops the children gathered from the tasks read before the failure.
    children.clear();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 candidate = entry.toLongLong(&ok);
        char state = 0;
        qint64 parent = 0;
        // Non-numeric /proc entries fail toLongLong and are skipped.
        if (ok && readStat(candidate, &state, &parent) && parent == pid && state != 'Z' && state != 'X')
            children.append(candidate);
    }
    return children;
}

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    // Whole 32-bit words are filled from a generator seeded with seed, so a repeated seed gives
    // the same words.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return data;
}

QList<QByteArray> commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    if (all.isEmpty())
        return {};
    // The kernel ends each argument with NUL; chopping the last one keeps split from adding an
    // empty element, so "prog\0-x\0" gives ["prog", "-x"].
    if (all.endsWith('\0'))
        all.chop(1);
    return all.split('\0');
}

namespace {

QByteArray linkOf(const QString& path)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    // readlink adds no terminating NUL, so exactly n bytes are taken; a failed read gives an empty
    // array, which matches none of the tests below.
    return n < 0 ? QByteArray() : QByteArray(target, n);
}

} // namespace

bool runsArchiver(qint64 pid)
{
    // "/tmp/XFWRKab12/7zzs", or "/memfd:7zzs (deleted)" for the copy in memory.
    const QByteArray program = linkOf(QStringLiteral("/proc/%1/exe").arg(pid));
    // Matches a program file named exactly 7zzs in any folder, or a memfd whose name starts with
    // 7zzs.
    return program.endsWith("/7zzs") || program.startsWith("/memfd:7zzs");
}

QString archiverInMemoryOf(qint64 pid)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // A memfd link target such as "/memfd:7zzs (deleted)" is no real path, so QDir counts it as a
    // broken link and lists it only with QDir::System.
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (linkOf(fds + QLatin1Char('/') + fd).startsWith("/memfd:7zzs"))
            return fds + QLatin1Char('/') + fd;
    }
    return {};
}

void onThread(const std::function<void()>& work)
{
    const std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop waiting;
    // Queued, so finished, which is emitted on the new thread, reaches quit through this thread's
    // loop. Because it is posted, a thread that ends before exec starts still stops the loop.
    QObject::connect(thread.get(), &QThread::finished, &waiting, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    waiting.exec();
    // finished is emitted just before the thread ends, so wait makes sure it has ended before the
    // unique_ptr deletes the QThread.
    thread->wait();
}

} // namespace TestSupport
