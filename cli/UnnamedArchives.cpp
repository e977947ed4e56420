/*
 * Finds archive files whose paths are not valid UTF-8 by walking a folder tree through raw bytes
 * and directory descriptors. in() turns the extensions into lower-case dotted suffixes, opens the
 * start folder and marks it seen. walkFolder then reads each folder, records matching regular
 * files, and descends into subfolders afterwards. The Walk shared across the recursion holds the
 * suffixes, the device/inode pairs already visited (so a folder reached twice through links is
 * walked once) and the raw names found.
 */
#include "UnnamedArchives.h"

#include "RawNames.h"

#include <QByteArray>
#include <QPair>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UnnamedArchives {

namespace {

using FolderId = QPair<quint64, quint64>;

struct Walk
{
    QList<QByteArray> suffixes; // lower case, with the dot
    QSet<FolderId> seen;
    QStringList found;
};

bool endsWithSuffix(const QByteArray& name, const QList<QByteArray>& suffixes)
{
    const QByteArray lower = name.toLower(); // ASCII only: the suffixes are
    for (const QByteArray& suffix : suffixes) {
        // The name must be longer than the suffix, so a file named just ".rar" is not taken.
        if (lower.size() > suffix.size() && lower.endsWith(suffix))
            return true;
    }
    return false;
}

// Walks the folder open at fd (taken over and closed); path is its raw path, faithful says whether it
// is valid UTF-8 so far. Works on descriptors, so paths longer than PATH_MAX are walked too.
void walkFolder(int fd, const QByteArray& path, bool faithful, Walk& walk)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    QList<QPair<QByteArray, bool>> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Faithfulness is inherited: once any folder on the path holds a non-UTF-8 byte, every
        // name below it counts as unfaithful and its archives are reported.
        const bool nameFaithful = faithful && !RawNames::hasRawBytes(RawNames::decode(name));
        struct stat info
        {
        };
        // With flag 0, fstatat follows links, so a link to a folder is walked and a link to a file
        // is judged by its target; an entry that cannot be statted is passed over.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const FolderId id(quint64(info.st_dev), quint64(info.st_ino));
            if (!walk.seen.contains(id)) {
                walk.seen.insert(id);
                subfolders.append({name, nameFaithful});
            }
        } else if (S_ISREG(info.st_mode) && !nameFaithful && !name.startsWith('.') && !name.startsWith('~') &&
                   endsWithSuffix(name, walk.suffixes)) {
            walk.found.append(RawNames::decode(path + '/' + name));
        }
    }
    const int dirFd = ::dirfd(dir);
    // Subfolders are opened only after readdir has finished, and dir stays open until the end, so
    // dirFd remains valid for openat.
    for (const auto& [name, nameFaithful] : subfolders) {
        const int childFd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (childFd >= 0)
            walkFolder(childFd, path + '/' + name, nameFaithful, walk);
    }
    ::closedir(dir);
}

} // namespace

QStringList in(const QString& folder, const QStringList& extensions)
{
    Walk walk;
    for (const QString& extension : extensions)
        walk.suffixes.append('.' + extension.toLower().toUtf8());
    QByteArray path = RawNames::encode(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0)
        walk.seen.insert(FolderId(quint64(info.st_dev), quint64(info.st_ino)));
    // For the root folder the base path is empty, so its children become "/name" rather than
    // "//name".
    walkFolder(fd, path == "/" ? QByteArray() : path, !RawNames::hasRawBytes(folder), walk);
    return walk.found;
}

} // namespace UnnamedArchives
