#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the unpacked work tree may hold before it is packed, and the facts the listing check reads from it.
// Paths are texts in the exact form of RawNames, so names that are not UTF-8 are found as they are on disk.
namespace WorkTree {

// An entry name that an unzipper elsewhere would read differently: a backslash (a separator on Windows)
// or a control character.
bool isUnsafeName(const QString& name);

// An archive path that leaves the folder it is unpacked into: absolute, or with a ".." component, or with
// an unsafe name in it.
bool isUnsafeArchivePath(const QString& path);

// True when the symbolic link at root/relativeLink has a relative target that, followed through any
// further links, stays inside root.
bool linkStaysInside(const QString& root, const QString& relativeLink);

// The first entry (relative path) that is neither a file, a folder nor a link staying inside, or has an
// unsafe name; empty when every entry is safe.
QString firstUnsafeEntry(const QString& root);

// The raw target of a symbolic link, as stored.
QByteArray readLinkTarget(const QString& path);

// CRC-32 of bytes, and of a file's content (nothing when it cannot be read).
std::optional<quint32> fileCrc32(const QString& path);

} // namespace WorkTree
