#pragma once

#include <QString>

namespace Convert {

enum class ArchiveReader { SevenZip, Libarchive };

// Which reader takes the archive at path, by its content, never by its name: the one that keeps more of
// its facts. Anything libarchive does not claim goes to 7-Zip.
ArchiveReader chooseReader(const QString& path);

// The reason behind the choice for the archive at path, for a log or a test's message.
QString readerChoiceReason(const QString& path);

} // namespace Convert
