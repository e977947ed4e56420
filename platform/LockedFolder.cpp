#include "LockedFolder.h"

#include "FolderTree.h"

#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kRandomCharacters = 6;
constexpr int kAttempts = 16;

} // namespace

#ifdef Q_OS_UNIX

LockedFolder::LockedFolder(const QString& parent, const QString& prefix)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QTemporaryDir folder(parent + QLatin1Char('/') + prefix + QString(kRandomCharacters, QLatin1Char('X')));
        if (!folder.isValid())
            return;
        folder.setAutoRemove(false);
        const QByteArray native = QFile::encodeName(folder.path());
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // a cleaner took it between its creation and now
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            if (taken)
                continue; // a cleaner holds it and is removing it
            // A file system without locks: the folder works, but cleaners will never take it.
            m_path = folder.path();
            return;
        }
        // Locked; still the folder at that name (a cleaner may have removed it just before)?
        struct stat locked
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &locked) == 0 && ::lstat(native.constData(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            m_path = folder.path();
            m_lockFd = fd;
            return;
        }
        ::close(fd);
    }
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
    const bool gone = FolderTree::remove(m_path);
    if (gone) {
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
        m_path.clear();
    }
    return gone;
}

int LockedFolder::removeStale(const QString& parent, const QString& prefix)
{
    const QByteArray nativeParent = QFile::encodeName(parent);
    const QByteArray nativePrefix = QFile::encodeName(prefix);
    const int parentFd = ::open(nativeParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0;
    DIR* dir = ::fdopendir(::dup(parentFd));
    QList<QByteArray> names;
    while (dir) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name.size() == nativePrefix.size() + kRandomCharacters && name.startsWith(nativePrefix))
            names.append(name);
    }
    if (dir)
        ::closedir(dir);

    int removed = 0;
    for (const QByteArray& name : std::as_const(names)) {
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
        // The lock is held while the folder goes, so a run that has just made this name cannot take it too.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            FolderTree::remove(nativeParent + '/' + name))
            ++removed;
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

int LockedFolder::removeStale(const QString&, const QString&)
{
    return 0;
}

#endif
