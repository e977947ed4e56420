/*
 * Path and file helpers that report failure by throwing VbError codes instead of returning them.
 * The string helpers split paths on the platform separator, and the existence tests treat an empty
 * path as absent. The file helpers create a folder, write a file or delete one only under stated
 * conditions, and raise a specific code for each way they can fail.
 */
#include "Main.h"

#include "FolderTree.h"
#include "VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Main {

QChar separator()
{
    return QDir::separator();
}

QString GetFileName(const QString& path)
{
    // With no separator, lastIndexOf gives -1, so the whole path is the file name. GetFolderPart
    // then gives an empty string, and otherwise keeps the trailing separator.
    return path.mid(path.lastIndexOf(separator()) + 1);
}

QString GetFolderPart(const QString& path)
{
    return path.left(path.lastIndexOf(separator()) + 1);
}

QString StripExtension(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 is not taken as an extension, so ".profile" stays whole.
    return dot >= 1 ? text.left(dot) : text;
}

QString GetExtension(const QString& text, bool keepDot)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (keepDot) {
        // With keepDot, a text without a dot raises. Without keepDot it returns the whole text,
        // since dot + 1 is then 0.
        if (dot < 0)
            throw VbError(VbError::InvalidProcedureCall);
        return text.mid(dot);
    }
    return text.mid(dot + 1);
}

namespace {

QString collapseDoubledSeparators(const QString& text)
{
    const QChar sep = separator();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text.at(i));
        // Example with separator '/': "a///b" keeps the first separator, drops the second and
        // keeps the third, giving "a//b".
        if (text.at(i) == sep && i + 1 < text.size() && text.at(i + 1) == sep)
            ++i; // the pair becomes one; the next character starts a new pair
    }
    return result;
}

} // namespace

QString NormalizeBackslashes(const QString& path)
{
    const QChar sep = separator();
    if (!path.startsWith(sep))
        return collapseDoubledSeparators(path);
    qsizetype k = 1;
    while (k < path.size() && path.at(k) == sep)
        ++k;
    // A leading run of any length becomes exactly two separators: "/srv" and "///srv" both become
    // "//srv".
    return QString(2, sep) + collapseDoubledSeparators(path.mid(k));
}

bool PathExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool IsFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void MakeFolderIfMissing(const QString& path)
{
    if (IsFolder(path))
        return;
    const QFileInfo info(path);
    // Something that is not a folder is in the way, including a link whose target is missing.
    if (info.exists() || info.isSymLink())
        throw VbError(VbError::PathFileAccessError);
    if (!IsFolder(info.absolutePath()))
        throw VbError(VbError::PathNotFound);
    // Only the last level is made. If a folder exists despite the failed mkdir, that is reported
    // as an access error; anything else as a denied permission.
    if (!QDir().mkdir(path))
        throw VbError(IsFolder(path) ? VbError::PathFileAccessError : VbError::PermissionDenied);
}

namespace {

void makeWritable(const QString& path)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

void DeleteFolderTree(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isSymLink() || info.isDir())
        FolderTree::remove(path); // whatever cannot be deleted stays; the caller goes on
}

void WriteBytesIfMissing(const QByteArray& bytes, const QString& path)
{
    if (PathExists(path))
        return;
#ifdef Q_OS_UNIX
    // The system's own error travels with the raised error ("No space left on device").
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL and O_NOFOLLOW make the open fail rather than write into a file, or through a link,
    // that appeared after the check above.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw errno == ENOENT ? VbError(VbError::PathNotFound) : VbError::fromSystem(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever, so it is treated as EIO. On any failure the
        // partly written file is removed before raising.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(native.constData());
            throw VbError::fromSystem(error);
        }
        done += n;
    }
    // close can report a late write error, and that also removes the file.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throw VbError::fromSystem(error);
    }
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (!IsFolder(QFileInfo(path).absolutePath()))
            throw VbError(VbError::PathNotFound);
        throw VbError(file.error() == QFileDevice::PermissionsError ? VbError::PermissionDenied
                                                                    : VbError::PathFileAccessError);
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        throw VbError(VbError::PathFileAccessError);
    }
#endif
}

void RemoveFile(const QString& path)
{
    if (QFile::remove(path))
        return;
    // Errors of the forced delete are swallowed, so RemoveFile never raises a VbError; a file that
    // cannot be deleted simply stays.
    try {
        ForceDeleteFile(path);
    } catch (const VbError&) {
    }
}

void ForceDeleteFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        throw VbError(VbError::FileNotFound);
    if (info.isDir() && !info.isSymLink())
        throw VbError(VbError::PathFileAccessError);
    // Owner read, write and execute are added so that a read-only file can be removed; a link is
    // removed as it is, without that change.
    if (!info.isSymLink())
        makeWritable(path);
    if (!QFile::remove(path))
        throw VbError(VbError::PermissionDenied);
}

} // namespace Main
