#pragma once

#include "Convert.h"
#include "EntrySource.h"
#include "Exclusions.h"
#include "ZipCheck.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>

namespace Convert {

// What the ZIP of a source holds, built from the source's entries in their order: the names, kinds, modes and
// times that the stream writes, and the entries the read-back expects. The stream follows it while it writes;
// the search for a ZIP already converted follows it through the source's listing alone, so that a ZIP found
// under the job's name is held to exactly what a new one would hold.
class ZipPlan
{
public:
    // archiveTime: the time of entries that keep none of their own.
    ZipPlan(const Exclusions& exclusions, Zip::Time archiveTime) : m_exclusions(exclusions), m_archiveTime(archiveTime)
    {
    }

    enum class Fate {
        Kept,     // the ZIP holds it
        Root,     // the archive's root itself: no entry of its own
        Excluded, // the run's exclusions leave it out
        LeftOut,  // a type the ZIP cannot hold (a FIFO, a device, a socket)
        Unsafe,   // a name that leads out of the unzipper's folder, or a hard link to one
        NameTooLong, // more than a ZIP's name field holds
    };
    struct Step
    {
        Fate fate = Fate::Kept;
        // Kept: the ZIP's entry, all but its data: a file's size and CRC-32 as the source gives them, a link's
        // size from its target when that is known; a hard link's size is its target file's, found by linkTo.
        Zip::Entry entry;
        QByteArray linkTo; // a hard link: the ZIP name of the file whose data it takes
        LeftOut leftOut;   // LeftOut: the entry as the job's list shows it
    };
    // What the ZIP makes of the source's next entry.
    Step take(const SourceEntry& e) const;
    // The ZIP holds entry next, as take() gave it with its size, CRC-32 and password settled.
    void add(const Zip::Entry& entry);
    // The latest unencrypted file added under a ZIP name, by its index: what a later hard link copies.
    std::optional<qsizetype> fileNamed(const QByteArray& name) const;

    std::deque<Expected>& expected() { return m_expected; }

private:
    const Exclusions& m_exclusions;
    Zip::Time m_archiveTime;
    std::deque<Expected> m_expected;
    QHash<QByteArray, qsizetype> m_fileAt;
};

// The time a source's entries without one take: the archive's own modification time.
Zip::Time archiveTime(const QString& sourcePath);

} // namespace Convert
