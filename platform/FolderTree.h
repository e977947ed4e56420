#pragma once

#include <QByteArray>
#include <QString>

// Removal of a whole folder tree, as the work folders need it: names are taken as raw bytes (they need
// not be valid in any encoding), the tree may be deeper than the longest path the system accepts, links
// are removed and never followed, folders without permissions are opened up first, and other file
// systems mounted inside are left alone.
namespace FolderTree {

// Removes the folder at nativePath with everything in it; a link or file there is removed as it is.
// True when nothing is left at nativePath (also when nothing was there).
bool remove(const QByteArray& nativePath);
bool remove(const QString& path);

// Makes the folder at path with every missing folder above it, each as mkdir makes it under the umask;
// 0 when it is there as a folder, else the errno of the call that failed (ENOTDIR: a file holds one of the names).
int make(const QString& path);

} // namespace FolderTree
