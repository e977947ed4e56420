#pragma once

#include <QByteArray>
#include <QString>

#include "ZipWriter.h"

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

// The first of the entries listed below root (relative paths) that has an unsafe name or is a link that
// does not stay inside; empty when every entry is safe. The listing itself refuses anything but files,
// folders and links.
QString firstUnsafeEntry(const QString& root, const QList<Zip::Entry>& listed);

// The raw target of a symbolic link, as stored.
QByteArray readLinkTarget(const QString& path);

// CRC-32 of bytes, and of a file's content (nothing when it cannot be read).
std::optional<quint32> fileCrc32(const QString& path);

} // namespace WorkTree
