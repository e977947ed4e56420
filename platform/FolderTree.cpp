#include "FolderTree.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <QDir>
#include <cerrno>
#include <QFileInfo>
#else
#include <QList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FolderTree {

#ifdef Q_OS_WIN

int make(const QString& path)
{
    return QDir().mkpath(path) ? 0 : EACCES;
}

bool remove(const QByteArray& nativePath)
{
    return remove(QFile::decodeName(nativePath));
}

bool remove(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
    return QFile::remove(path);
}

#else

namespace {

constexpr mode_t kOwnerAll = S_IRWXU;

// One folder on the way down. Only names and identities are kept, never descriptors, so the depth of the
// tree is limited neither by the longest path nor by the number of open files.
struct Name
{
    QByteArray name;
    bool maybeFolder = true; // false when the folder listing says it is something else
};

struct Level
{
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray name; // in its parent
    QList<Name> pending;
};

bool sameInode(const struct stat& a, const Level& level)
{
    return a.st_dev == level.device && a.st_ino == level.inode;
}

// Every name in the folder, read through a descriptor of its own (the folder's stays where it is).
bool listNames(int folderFd, QList<Name>& names)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        names.append({QByteArray(n), entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN});
    }
    ::closedir(dir);
    return true;
}

// Opens the folder name in parentFd, giving its owner full access first when it lacks it (a read-only
// folder keeps its entries otherwise). Fails for anything that is not a folder at that moment.
int openFolder(int parentFd, const char* name, const struct stat& info)
{
    if ((info.st_mode & kOwnerAll) != kOwnerAll)
        ::fchmodat(parentFd, name, (info.st_mode & 07777) | kOwnerAll, AT_SYMLINK_NOFOLLOW);
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool gone(int parentFd, const char* name)
{
    struct stat info
    {
    };
    return ::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

} // namespace

bool remove(const QByteArray& nativePath)
{
    const char* top = nativePath.constData();
    struct stat info
    {
    };
    if (nativePath.isEmpty() || ::fstatat(AT_FDCWD, top, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return !nativePath.isEmpty() && errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(top) == 0 || errno == ENOENT;

    int fd = openFolder(AT_FDCWD, top, info);
    struct stat opened
    {
    };
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const dev_t device = info.st_dev;
    QList<Level> levels{Level{info.st_dev, info.st_ino, {}, {}}};
    if (!listNames(fd, levels.last().pending)) {
        ::close(fd);
        return false;
    }

    while (true) {
        Level& current = levels.last();
        if (!current.pending.isEmpty()) {
            const auto [name, maybeFolder] = current.pending.takeLast();
            // What the listing says is no folder goes at once; a folder put in its place meanwhile refuses.
            if (!maybeFolder && (::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT))
                continue;
            struct stat entry
            {
            };
            if (::fstatat(fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone already, or it stays and the folder's removal reports it
            if (!S_ISDIR(entry.st_mode) || entry.st_dev != device) {
                // Another file system mounted here is not ours to empty.
                if (S_ISDIR(entry.st_mode))
                    continue;
                ::unlinkat(fd, name.constData(), 0);
                continue;
            }
            const int child = openFolder(fd, name.constData(), entry);
            if (child < 0)
                continue;
            struct stat childInfo
            {
            };
            Level next{entry.st_dev, entry.st_ino, name, {}};
            if (::fstat(child, &childInfo) != 0 || !sameInode(childInfo, next) || !listNames(child, next.pending)) {
                ::close(child);
                continue;
            }
            ::close(fd);
            fd = child;
            levels.append(next);
            continue;
        }

        // This folder is as empty as it gets; climb back to its parent, which must still be the one we came from.
        if (levels.size() == 1)
            break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat parentInfo
        {
        };
        const bool sameParent =
            parent >= 0 && ::fstat(parent, &parentInfo) == 0 && sameInode(parentInfo, levels.at(levels.size() - 2));
        ::close(fd);
        if (!sameParent) {
            if (parent >= 0)
                ::close(parent);
            return false; // the tree was moved while we walked it
        }
        fd = parent;
        ::unlinkat(fd, current.name.constData(), AT_REMOVEDIR);
        levels.removeLast();
    }
    ::close(fd);
    return ::rmdir(top) == 0 || gone(AT_FDCWD, top);
}

bool remove(const QString& path)
{
    return remove(QFile::encodeName(path));
}

int make(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // From the top down, so that a failure names the first folder that could not be made.
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray part = native.left(end);
        struct stat info
        {
        };
        if (::stat(part.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
            continue;
        }
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat info
    {
    };
    if (::stat(native.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

#endif

} // namespace FolderTree
