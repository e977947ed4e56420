#pragma once

#include "ZipWriter.h"

#include <QList>
#include <QString>

namespace Zip {

// Writes the entries in their order through a StreamWriter, reading each file from disk (sourcePath,
// relative to Options::sourceFolder when that is set) and each link's target from linkTarget: a tree on disk
// to one ZIP, for the writer's tests and benchmarks.
Result write(const QString& zipPath, const QList<Entry>& entries, const Options& options = {});

} // namespace Zip
