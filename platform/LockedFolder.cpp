/*
 * Creates a uniquely named work folder and keeps a locked marker file inside it for as long as the
 * object lives. On Unix, mkdtemp makes the folder, and the marker is created exclusively,
 * flock-locked and written with the signature and process id. The open marker descriptor is the
 * lock. remove() empties the folder through FolderTree while the lock is still held, and only then
 * lets go of it. removeStale() scans a parent for matching names and takes only folders whose
 * marker it can lock and whose recorded process is no longer running. Elsewhere, QTemporaryDir
 * makes the folder, nothing is locked, and removeStale() does nothing.
 */
#include "LockedFolder.h"

#include "FolderTree.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Matches the X's that mkdtemp replaces, and removeStale requires a name's length to be exactly
// the prefix length plus this count.
constexpr int kRandomCharacters = 6;

} // namespace

#ifdef Q_OS_UNIX

namespace {

QByteArray markerText()
{
    return QByteArray(LockedFolder::kSignature) + "\npid " + QByteArray::number(qint64(::getpid())) + '\n';
}

// The process id a marker names, when it is one of ours; 0 when it is not.
pid_t markerOwner(int markerFd)
{
    char buffer[128] = {};
    // Reads at most 127 bytes, so the last buffer byte stays zero; a longer marker loses its final
    // newline and is rejected.
    const ssize_t n = ::pread(markerFd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return 0;
    const QByteArray text(buffer, n);
    const QByteArray head = QByteArray(LockedFolder::kSignature) + "\npid ";
    if (!text.startsWith(head) || !text.endsWith('\n'))
        return 0;
    bool ok = false;
    // Takes the digits between the head and the trailing newline, so "...\npid 4242\n" gives 4242.
    // Anything that is not a positive number gives 0, which callers treat as not ours.
    const qint64 pid = text.mid(head.size(), text.size() - head.size() - 1).toLongLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

bool processRuns(pid_t pid)
{
    // EPERM means the process exists under another user, so it still counts as running.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

LockedFolder::LockedFolder(const QString& parent, const QString& prefix)
{
    QByteArray native = QFile::encodeName(parent + QLatin1Char('/') + prefix) + QByteArray(kRandomCharacters, 'X');
    if (!::mkdtemp(native.data())) {
        m_error = errno;
        return;
    }
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Until the marker holds our signature, no cleaner takes the folder; the signature is written under the
    // lock, so a cleaner that sees it also finds the lock held.
    const int fd =
        dirFd < 0 ? -1 : ::openat(dirFd, kMarkerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // errno is taken here, before close() can change it.
    m_error = fd < 0 ? errno : 0;
    if (dirFd >= 0)
        ::close(dirFd);
    if (fd < 0) {
        // The folder exists but cannot be marked, so it is removed rather than left unmarked.
        FolderTree::remove(native);
        return;
    }
    // A file system without locks still gives a working folder; cleaners will never take it.
    [[maybe_unused]] const int locked = ::flock(fd, LOCK_EX);
    const QByteArray text = markerText();
    const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    if (written != text.size()) {
        // A short write sets no errno, so ENOSPC is reported instead.
        m_error = written < 0 ? errno : ENOSPC;
        ::close(fd);
        FolderTree::remove(native);
        return;
    }
    m_path = QFile::decodeName(native);
    // Only this success path sets m_path, so every failure leaves isValid() false.
    m_lockFd = fd;
}

LockedFolder::~LockedFolder()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool LockedFolder::remove()
{
    if (m_path.isEmpty())
        return true;
    // Because the lock is still held here, a concurrent removeStale fails its LOCK_NB flock and
    // skips this folder.
    const bool gone = FolderTree::remove(m_path);
    if (gone) {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
        // The lock is closed only on success; otherwise the folder stays marked and locked, and
        // remove() may be called again.
        m_path.clear();
    }
    return gone;
}

int LockedFolder::removeStale(const QString& parent, const QString& prefix, const MayHold& mayHold)
{
    const QByteArray nativeParent = QFile::encodeName(parent);
    const QByteArray nativePrefix = QFile::encodeName(prefix);
    const int parentFd = ::open(nativeParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0;
    const auto namesIn = [](int folderFd) {
        QList<QByteArray> names;
        // Uses a duplicate because closedir closes the descriptor that fdopendir took, while the
        // original stays open for openat. If dup or fdopendir fails, the list is empty.
        DIR* dir = ::fdopendir(::dup(folderFd));
        while (dir) {
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            names.append(QByteArray(entry->d_name));
        }
        if (dir)
            ::closedir(dir);
        return names;
    };

    int removed = 0;
    for (const QByteArray& name : namesIn(parentFd)) {
        if (name.size() != nativePrefix.size() + kRandomCharacters || !name.startsWith(nativePrefix))
            continue;
        struct stat info
        {
        };
        if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        // The marker is opened only when the opened folder is the one fstatat saw. O_NONBLOCK
        // keeps a FIFO with the marker's name from blocking.
        const int markerFd =
            ::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev
                ? ::openat(fd, kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                : -1;
        struct stat marker
        {
        };
        // Ours, and no running program holds it: the lock is kept while the folder empties, so a run that
        // has just made this name cannot take it too.
        const bool stale = markerFd >= 0 && ::fstat(markerFd, &marker) == 0 && S_ISREG(marker.st_mode) &&
                           marker.st_uid == ::geteuid() && ::flock(markerFd, LOCK_EX | LOCK_NB) == 0;
        // Even when the lock was taken, a marker without our signature gives 0 and the folder is
        // left alone.
        const pid_t owner = stale ? markerOwner(markerFd) : 0;
        if (owner != 0 && !processRuns(owner)) {
            bool onlyOurs = true;
            for (const QByteArray& entry : namesIn(fd)) {
                if (entry == "." || entry == ".." || entry == kMarkerName)
                    continue;
                // A single refused or failed entry keeps the marker, so the folder stays
                // recognisable on a later scan.
                if (!mayHold || !mayHold(entry) || !FolderTree::remove(nativeParent + '/' + name + '/' + entry))
                    onlyOurs = false;
            }
            // The marker is unlinked before the folder so that the rmdir finds it empty; the lock
            // on markerFd is held until the close below.
            if (onlyOurs && ::unlinkat(fd, kMarkerName, 0) == 0 && ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0)
                ++removed;
        }
        if (markerFd >= 0)
            ::close(markerFd);
        ::close(fd);
    }
    ::close(parentFd);
    return removed;
}

#else

LockedFolder::LockedFolder(const QString& parent, const QString& prefix)
{
    QTemporaryDir folder(parent + QLatin1Char('/') + prefix + QString(kRandomCharacters, QLatin1Char('X')));
    if (folder.isValid()) {
        // The folder outlives the QTemporaryDir, as on Unix, where the destructor leaves it in
        // place.
        folder.setAutoRemove(false);
        m_path = folder.path();
    }
}

LockedFolder::~LockedFolder() = default;

bool LockedFolder::remove()
{
    if (m_path.isEmpty() || FolderTree::remove(m_path)) {
        m_path.clear();
        return true;
    }
    return false;
}

int LockedFolder::removeStale(const QString&, const QString&, const MayHold&)
{
    return 0;
}

#endif
