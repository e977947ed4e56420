#include "Trash.h"

#include "NameLimit.h"
#include "NoReplaceRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Trash {

QString homeTrash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

QByteArray infoText(const QByteArray& absolutePath, const QDateTime& deletedAt)
{
    // Percent-encoding leaves no line break or '%' of the name in the line, so the name cannot end the
    // key early or add another.
    return QByteArray("[Trash Info]\nPath=") + absolutePath.toPercentEncoding("/") +
           "\nDeletionDate=" + deletedAt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
}

#ifdef Q_OS_UNIX

namespace {

constexpr auto kInfoSuffix = ".trashinfo";
constexpr int kMaxNumbers = 10000;

struct Folder
{
    QByteArray path;
    int error = 0; // errno when it cannot be used
};

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// A folder of this user's own, made owner-only when it is missing; never a link.
int ownFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    if (info.st_uid != ::geteuid())
        return EACCES;
    return 0;
}

// The trash folder with its files/ and info/.
int setUp(const QByteArray& trash)
{
    for (const QByteArray& folder : {trash, trash + "/files", trash + "/info"}) {
        if (const int error = ownFolder(folder))
            return error;
    }
    return 0;
}

// Makes the missing folders above the home trash, owner-only as the base directory rules ask.
int makeParents(const QByteArray& path)
{
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (path != "/") {
        if (const int error = makeParents(parentOf(path)))
            return error;
    }
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// The device of path, or of the nearest folder above it that exists.
dev_t deviceOf(QByteArray path)
{
    struct stat info
    {
    };
    while (::stat(path.constData(), &info) != 0 && path != "/")
        path = parentOf(path);
    return info.st_dev;
}

std::optional<Folder> homeTrashFor(dev_t device)
{
    const QByteArray trash = QFile::encodeName(homeTrash());
    if (deviceOf(trash) != device)
        return std::nullopt;
    if (const int error = makeParents(parentOf(trash)))
        return Folder{trash, error};
    // The home trash itself may be a link to a folder of the user's; what it holds may not.
    if (::mkdir(trash.constData(), 0700) != 0 && errno != EEXIST)
        return Folder{trash, errno};
    struct stat info
    {
    };
    if (::stat(trash.constData(), &info) != 0)
        return Folder{trash, errno};
    if (!S_ISDIR(info.st_mode))
        return Folder{trash, ENOTDIR};
    if (info.st_dev != device) // a file system mounted on the way
        return std::nullopt;
    for (const QByteArray& folder : {trash + "/files", trash + "/info"}) {
        if (const int error = ownFolder(folder))
            return Folder{trash, error};
    }
    return Folder{trash, 0};
}

// The top folder of the mount that holds folder (a path without links).
QByteArray topOfMount(QByteArray folder, dev_t device)
{
    while (folder != "/") {
        const QByteArray parent = parentOf(folder);
        struct stat info
        {
        };
        if (::stat(parent.constData(), &info) != 0 || info.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

Folder topTrashFor(const QByteArray& folder, dev_t device)
{
    const QByteArray top = topOfMount(folder, device);
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    // An administrator's shared .Trash counts only as a real sticky folder: one that anybody could have
    // made a link or left writable for others to swap is passed over.
    const QByteArray shared = base + "/.Trash";
    struct stat info
    {
    };
    if (::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) {
        const QByteArray own = shared + '/' + uid;
        if (setUp(own) == 0)
            return {own, 0};
    }
    const QByteArray own = base + "/.Trash-" + uid;
    return {own, setUp(own)};
}

// name with the number n (1: name itself), short enough that its info file's name fits into longest bytes.
QByteArray numbered(const QByteArray& name, int n, qsizetype longest)
{
    const QByteArray suffix = n <= 1 ? QByteArray() : '.' + QByteArray::number(n);
    const qsizetype room = longest - qsizetype(qstrlen(kInfoSuffix)) - suffix.size();
    return NameLimit::cut(name, room) + suffix;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Creates info/NAME.trashinfo exclusively; 0 when made, else errno (EEXIST: the name is taken).
int writeInfo(const QByteArray& infoPath, const QByteArray& text)
{
    const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!writeAll(fd, text) || ::fsync(fd) != 0)
        error = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(infoPath.constData());
    return error;
}

} // namespace

Result move(const QString& path)
{
    Result result;
    const QFileInfo file(path);
    const QByteArray name = QFile::encodeName(file.fileName());
    // The folder without links, the file itself as it is: a link goes to the trash as a link.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (name.isEmpty() || name == "." || name == ".." || folder.isEmpty()) {
        result.errorNumber = name.isEmpty() || folder.isEmpty() ? ENOENT : EINVAL;
        return result;
    }
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray original = (nativeFolder == "/" ? QByteArray() : nativeFolder) + '/' + name;
    struct stat info
    {
    };
    if (::lstat(original.constData(), &info) != 0) {
        result.errorNumber = errno;
        return result;
    }

    const std::optional<Folder> home = homeTrashFor(info.st_dev);
    const Folder trash = home ? *home : topTrashFor(nativeFolder, info.st_dev);
    result.trashFolder = QFile::decodeName(trash.path);
    if (trash.error != 0) {
        result.outcome = Outcome::NoTrash;
        result.errorNumber = trash.error;
        return result;
    }

    const QByteArray text = infoText(original, QDateTime::currentDateTime());
    const qsizetype longest = NameLimit::longestName(QFile::decodeName(trash.path + "/info"));
    for (int n = 1; n <= kMaxNumbers; ++n) {
        const QByteArray trashed = numbered(name, n, longest);
        const QByteArray infoPath = trash.path + "/info/" + trashed + kInfoSuffix;
        const int error = writeInfo(infoPath, text);
        if (error == EEXIST)
            continue;
        if (error != 0) {
            result.errorNumber = error;
            return result;
        }
        const NoReplaceRename::Result moved =
            NoReplaceRename::move(QFile::decodeName(original), QFile::decodeName(trash.path + "/files/" + trashed));
        if (moved.outcome == NoReplaceRename::Outcome::Done) {
            result.outcome = Outcome::Moved;
            result.trashedName = QFile::decodeName(trashed);
            return result;
        }
        // An info file without its file would list a file that is not there.
        ::unlink(infoPath.constData());
        if (moved.outcome == NoReplaceRename::Outcome::Failed) {
            result.errorNumber = moved.errorNumber;
            return result;
        }
    }
    result.errorNumber = EEXIST;
    return result;
}

#else

Result move(const QString&)
{
    Result result;
    result.errorNumber = ENOSYS;
    return result;
}

#endif

} // namespace Trash
