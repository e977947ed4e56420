#pragma once

#include "ZipWriter.h"

namespace Zip {

struct TreeListing
{
    QList<Entry> entries;
    QString error; // empty when every item could be listed
    bool ok() const { return error.isEmpty(); }
};

// Every file, folder and symbolic link below root (root itself not included), named relative to it; a
// file's sourcePath is its name too, for writing with Options::sourceFolder = localPath(root).
// Links are listed as links and never followed. Each folder comes before its content, and the names in
// a folder are sorted by their bytes, so the same tree always lists in the same order. Any other kind
// of item (a FIFO, a device, a socket) is an error, as is a folder that cannot be read.
TreeListing listTree(const QString& root);

} // namespace Zip
