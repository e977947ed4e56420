#pragma once

#include "ArchiveListing.h"
#include "EntrySource.h"
#include "Exclusions.h"
#include "ZipCheck.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace Convert {

// What a source's ZIP would hold, entry for entry, from the archiver's listing of the source; none when the
// listing cannot tell it without reading data (an entry without a CRC-32, an encrypted one, an unsafe name).
// archiveTime: the time of entries that keep none.
std::optional<std::deque<Expected>> plannedEntries(const Listing& listing, const Exclusions& exclusions,
                                                   Zip::Time archiveTime);

struct ExistingZip
{
    QString match;     // a ZIP under one of the job's names that holds exactly the planned entries, tested clean
    QString firstFree; // else the first of those names not taken, which a conversion would take
    int firstFreeAttempt = 0; // its number: 1 for "NAME.zip", 2 for "NAME (2).zip", ...
    bool stopped = false;
};

// Goes through the names a job's ZIP can take ("NAME.zip", "NAME (2).zip", ...) while they are taken, and
// holds each taken one to the checks a new ZIP passes: its listing must show the planned entries, in order,
// in type, size, CRC-32, mode and time, and then its test must pass. A file that differs, fails, or is no
// ZIP is left as it is; so is the source itself (a ZIP converted beside itself).
// folder: the archiver's current folder. plan gives the planned entries, asked once and only when a name is
// taken (planning a large archive takes a while); without them nothing is read: only the first free name is
// found. halvesFrom: as checkZip's (a dry run, which writes no lists of names, tests a ZIP whole).
// firstAttempt skips the names before it (already gone through).
using EntryPlan = std::function<std::optional<std::deque<Expected>>()>;
ExistingZip findExistingZip(const QString& archiver, const QString& folder, const QString& source,
                            const QString& outFolder, const QString& baseName, const QString& extension,
                            const EntryPlan& plan, qint64 halvesFrom, int firstAttempt = 1);

} // namespace Convert
