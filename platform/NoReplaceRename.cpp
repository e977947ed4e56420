#include "NoReplaceRename.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace NoReplaceRename {

#ifdef Q_OS_WIN

Result move(const QString& from, const QString& to, Method)
{
    // Without MOVEFILE_REPLACE_EXISTING (and without MOVEFILE_COPY_ALLOWED) the move neither replaces nor copies.
    if (::MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                      MOVEFILE_WRITE_THROUGH))
        return {Outcome::Done, 0};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return {Outcome::NameTaken, 0};
    return {Outcome::Failed, int(error)};
}

#else

namespace {

bool sameFile(const char* a, const char* b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    return ::lstat(a, &sa) == 0 && ::lstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The new directory entry survives a power loss only once its folder is flushed.
void syncFolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Result reserveThenRename(const char* from, const char* to)
{
    // The exclusive create is the atomic step; the rename then only ever replaces our own empty file.
    const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {errno == EEXIST ? Outcome::NameTaken : Outcome::Failed, errno};
    ::close(fd);
    if (::rename(from, to) != 0) {
        const int error = errno;
        ::unlink(to);
        return {Outcome::Failed, error};
    }
    return {Outcome::Done, 0};
}

bool noHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

Result linkThenUnlink(const char* from, const char* to, bool mayReserve)
{
    if (::link(from, to) != 0) {
        const int error = errno;
        // Over NFS a link can be made and still be reported failed; the inode tells.
        if (sameFile(from, to)) {
            ::unlink(from);
            return {Outcome::Done, 0};
        }
        if (error == EEXIST)
            return {Outcome::NameTaken, 0};
        if (mayReserve && noHardLinks(error))
            return reserveThenRename(from, to);
        return {Outcome::Failed, error};
    }
    // The file has its new name now; an old name that cannot be removed is only a second name.
    ::unlink(from);
    return {Outcome::Done, 0};
}

Result moveNative(const char* from, const char* to, Method method)
{
    switch (method) {
    case Method::LinkThenUnlink:
        return linkThenUnlink(from, to, false);
    case Method::ReserveThenRename:
        return reserveThenRename(from, to);
    case Method::Best:
        break;
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return {Outcome::Done, 0};
    const int error = errno;
    if (error == EEXIST)
        return {Outcome::NameTaken, 0};
    // The file system does not know the flag (EINVAL) or the kernel lacks the call.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return {Outcome::Failed, error};
#endif
    return linkThenUnlink(from, to, true);
}

} // namespace

Result move(const QString& from, const QString& to, Method method)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
    const Result result = moveNative(nativeFrom.constData(), nativeTo.constData(), method);
    if (result.outcome == Outcome::Done)
        syncFolderOf(nativeTo);
    return result;
}

#endif

} // namespace NoReplaceRename
