/*
 * Checks archive paths and the unpacked tree for names and links that would escape the tree or
 * read differently elsewhere, and sums file contents with CRC-32. Every path goes through
 * RawNames::encode and decode, so the bytes on disk reach the system calls unchanged.
 * linkStaysInside resolves a link's target one name at a time with lstat and readlink.
 * firstUnsafeEntry applies it, together with the name check, to each listed entry in order and
 * returns the first that fails.
 */
#include "WorkTree.h"

#include "Crc32.h"
#include "RawNames.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkTree {

namespace {

// Links followed while resolving one target before it counts as a loop.
constexpr int kMaxLinkHops = 40;

// Empty parts are dropped, so a leading, trailing or doubled slash adds no component: "/a//b/"
// gives [a, b].
QStringList components(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool isLink(const QString& path)
{
    struct stat info
    {
    };
    // lstat, not stat, so the link itself is examined rather than what it points to; a path that
    // does not exist counts as no link.
    return ::lstat(RawNames::encode(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

bool isUnsafeName(const QString& name)
{
    for (const QChar c : name) {
        // Control characters are those below 0x20, plus DEL at 0x7F.
        if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

bool isUnsafeArchivePath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')) || isUnsafeName(path))
        return true;
    // ".." is refused only as a whole component, so a name such as "a..b" passes.
    return components(path).contains(QStringLiteral(".."));
}

QByteArray readLinkTarget(const QString& path)
{
    QByteArray buffer(4096, '\0');
    // readlink adds no terminating zero byte; truncating to the returned length leaves exactly the
    // stored target.
    const ssize_t length = ::readlink(RawNames::encode(path).constData(), buffer.data(), buffer.size());
    if (length < 0)
        return {};
    buffer.truncate(length);
    return buffer;
}

bool linkStaysInside(const QString& root, const QString& relativeLink)
{
    // Walks the target one name at a time from the link's folder, following every link met on the way,
    // so a chain of links cannot climb out where each one alone looks harmless.
    QStringList at = components(relativeLink);
    // The walk starts in the folder holding the link, since a relative target is read from there.
    at.removeLast();
    QStringList pending;
    int hops = 0;
    const auto follow = [&](const QString& linkPath) -> bool {
        const QString target = RawNames::decode(readLinkTarget(linkPath));
        // An absolute or unreadable target fails at once, and the hop count bounds a chain of
        // links: two links pointing at each other fail after 40 follows instead of looping.
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || ++hops > kMaxLinkHops)
            return false;
        // The target's names go in front of whatever was left to walk, so they are resolved before
        // the rest of the outer path.
        pending = components(target) + pending;
        return true;
    };
    if (!follow(root + QLatin1Char('/') + relativeLink))
        return false;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // A ".." with nothing left above would climb out of root: a top-level "l" -> "../x"
            // fails here, while "a/l" -> "../b" ends at [b] and passes.
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at.append(name);
        const QString here = root + QLatin1Char('/') + at.join(QLatin1Char('/'));
        if (isLink(here)) {
            // A link met on the way is replaced by its target, which is read relative to the
            // folder holding it, so the link's own name is dropped first.
            at.removeLast();
            if (!follow(here))
                return false;
        }
    }
    return true;
}

QString firstUnsafeEntry(const QString& root, const QList<Zip::Entry>& listed)
{
    for (const Zip::Entry& entry : listed) {
        QByteArrayView name = entry.name;
        if (name.endsWith('/'))
            name.chop(1);
        // Each folder above is an entry of its own, checked in its turn.
        const QString path = RawNames::decode(name.toByteArray());
        if (isUnsafeName(path.section(QLatin1Char('/'), -1)))
            return path;
        if (entry.kind == Zip::Kind::Symlink && !linkStaysInside(root, path))
            return path;
    }
    return {};
}

std::optional<quint32> fileCrc32(const QString& path)
{
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, so a link's target
    // is never summed; QFile then owns the descriptor and closes it.
    const int fd = ::open(RawNames::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    quint32 crc = 0;
    while (!file.atEnd()) {
        // The file is read in 1 MiB pieces, each folded into the running CRC, so a large file is
        // never held whole.
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return std::nullopt;
        crc = crc32(chunk, crc);
    }
    return crc;
}

} // namespace WorkTree
