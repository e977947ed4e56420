#pragma once

#include "ArchiveListing.h"
#include "EntrySource.h"
#include "Exclusions.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Convert {

// One entry as the ZIP of a source would hold it.
struct PlannedEntry
{
    QString path; // as the archiver lists it: RawNames form, no trailing '/'
    Zip::Kind kind = Zip::Kind::File;
    qint64 size = 0;
    quint32 crc = 0; // of the data; 0 for a folder
};

// The entries a source's ZIP would hold, in order, from the archiver's listing of it; none when the listing
// cannot tell them without reading data (an entry without a CRC-32, an encrypted one, an unsafe name).
std::optional<QList<PlannedEntry>> plannedEntries(const Listing& listing, const Exclusions& exclusions = {});

struct ExistingZip
{
    QString match;            // a ZIP under one of the job's names that holds exactly the planned entries
    QString firstFree;        // else the first of those names not taken, which a conversion would take
    int firstFreeAttempt = 0; // its number: 1 for "NAME.zip", 2 for "NAME (2).zip", ...
    bool stopped = false;
};

// Goes through the names a job's ZIP can take ("NAME.zip", "NAME (2).zip", ...) while they are taken, and
// lists each taken one with the archiver, comparing names, types, sizes and CRC-32s entry for entry. A file
// that differs, or is no ZIP, is left as it is; so is the source itself (a ZIP converted beside itself).
// folder: the archiver's current folder. plan gives the planned entries, asked once and only when a name is
// taken (planning a large archive takes a while); without them nothing is listed: only the first free name is
// found. firstAttempt skips the names before it (already gone through).
using EntryPlan = std::function<std::optional<QList<PlannedEntry>>()>;
ExistingZip findExistingZip(const QString& archiver, const QString& folder, const QString& source,
                            const QString& outFolder, const QString& baseName, const QString& extension,
                            const EntryPlan& plan, int firstAttempt = 1);

} // namespace Convert
