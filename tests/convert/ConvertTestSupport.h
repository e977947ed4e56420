#pragma once

#include "ArchiveListing.h"
#include "Convert.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Shared by the conversion tests: a staged archiver and work root, and an independent look at a ZIP.
namespace ConvertTest {

// The reasons a failed conversion may give.
QStringList knownReasons();

// Lists an archive with the staged archiver (no password, input closed); an empty listing on failure.
Convert::Listing list(const QString& archiver, const QString& archive);

// Every entry below folder (relative paths, hidden ones included), sorted.
QStringList entriesBelow(const QString& folder);

// The rows of the shared corpus's expected.tsv by column name; none when the corpus is not on this machine.
QList<QHash<QString, QString>> corpusRows();

} // namespace ConvertTest
