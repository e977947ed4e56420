#include "AlreadyConverted.h"

#include "Crc32.h"
#include "EntryNames.h"
#include "Main.h"
#include "NameLimit.h"
#include "Publish.h"
#include "RawNames.h"
#include "SevenZipDialect.h"
#include "Shell32.h"

#include <QFile>
#include <QHash>

#include <algorithm>

#include <sys/stat.h>

namespace Convert {

namespace {

// Turns a source's entries, as EntryStream writes them, into the ZIP's entries; fails at the first entry
// whose data would have to be read to know its CRC-32.
class Planner
{
public:
    explicit Planner(const Exclusions& exclusions) : m_exclusions(exclusions) {}

    // crc: of the entry's data (a link's target), when known without reading it.
    bool add(const SourceEntry& e, std::optional<quint32> crc)
    {
        switch (e.type) {
        case SourceEntry::Type::Fifo:
        case SourceEntry::Type::CharDevice:
        case SourceEntry::Type::BlockDevice:
        case SourceEntry::Type::Socket:
            return true; // left out of the ZIP
        default:
            break;
        }
        // An encrypted entry's ZIP keeps no CRC-32 to compare with.
        if (e.encrypted)
            return false;
        const bool folder = e.type == SourceEntry::Type::Folder;
        const EntryNames::Planned planned = EntryNames::plan(e.name, folder);
        if (planned.verdict == EntryNames::Verdict::Root)
            return true;
        if (planned.verdict != EntryNames::Verdict::Kept)
            return false;
        PlannedEntry p;
        p.path = RawNames::decode(folder ? planned.name.chopped(1) : planned.name);
        switch (e.type) {
        case SourceEntry::Type::Folder:
            p.kind = Zip::Kind::Folder;
            break;
        case SourceEntry::Type::HardLink: {
            // A file with its target's data.
            const auto target = m_files.constFind(EntryNames::plan(e.linkTarget, false).name);
            if (target == m_files.cend())
                return false;
            p.size = target->first;
            p.crc = target->second;
            break;
        }
        default:
            p.kind = e.type == SourceEntry::Type::Symlink ? Zip::Kind::Symlink : Zip::Kind::File;
            p.size = e.size;
            if (p.size > 0) {
                if (!crc)
                    return false;
                p.crc = *crc;
            }
            if (p.kind == Zip::Kind::File)
                m_files.insert(planned.name, {p.size, p.crc});
            break;
        }
        if (m_exclusions.excludes(folder ? planned.name.chopped(1) : planned.name, folder))
            return true;
        m_entries.append(p);
        return true;
    }

    QList<PlannedEntry> entries() const { return m_entries; }

private:
    const Exclusions& m_exclusions;
    QList<PlannedEntry> m_entries;
    QHash<QByteArray, std::pair<qint64, quint32>> m_files; // by ZIP name: size and CRC-32
};

bool matches(const QList<PlannedEntry>& planned, const Listing& listing)
{
    if (listing.type.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0 ||
        listing.entries.size() != planned.size())
        return false;
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const PlannedEntry& want = planned.at(i);
        const ListedEntry& got = listing.entries.at(i);
        const bool folder = want.kind == Zip::Kind::Folder;
        if (got.path != want.path || got.folder != folder || got.symlink != (want.kind == Zip::Kind::Symlink) ||
            got.encrypted || got.alternateStream)
            return false;
        if (!folder && (got.size != want.size || (want.size > 0 && (!got.crc || *got.crc != want.crc))))
            return false;
    }
    return true;
}

} // namespace

std::optional<QList<PlannedEntry>> plannedEntries(const Listing& listing, const Exclusions& exclusions)
{
    Planner planner(exclusions);
    for (const ListedEntry& listed : listing.entries) {
        if (listed.alternateStream)
            continue;
        SourceEntry e = SevenZip::sourceEntry(listed);
        std::optional<quint32> crc;
        // As SevenZipSource gives the entry: a RAR 5 link's target comes from its header.
        switch (SevenZip::dataOf(listing, listed)) {
        case SevenZip::Data::LinkTarget:
            e.size = e.linkTarget.size();
            crc = crc32(e.linkTarget);
            break;
        case SevenZip::Data::Stream:
            e.size = listed.size;
            if (SevenZip::crcApplies(listing, listed))
                crc = listed.crc;
            break;
        default:
            e.size = 0;
            break;
        }
        if (!planner.add(e, crc))
            return std::nullopt;
    }
    return planner.entries();
}

ExistingZip findExistingZip(const QString& archiver, const QString& folder, const QString& source,
                            const QString& outFolder, const QString& baseName, const QString& extension,
                            const EntryPlan& plan, int firstAttempt)
{
    ExistingZip out;
    std::optional<QList<PlannedEntry>> planned;
    bool planAsked = false;
    struct stat sourceInfo
    {
    };
    const bool sourceKnown = ::stat(QFile::encodeName(source).constData(), &sourceInfo) == 0;
    const qsizetype longestName = NameLimit::longestName(outFolder);
    for (int attempt = std::max(1, firstAttempt); attempt <= kMaxZipCandidates; ++attempt) {
        const QString candidate = zipCandidate(outFolder, baseName, attempt, extension, longestName);
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(candidate).constData(), &info) != 0) {
            out.firstFree = candidate;
            out.firstFreeAttempt = attempt;
            return out;
        }
        if (!planAsked && plan && S_ISREG(info.st_mode)) {
            planned = plan();
            planAsked = true;
        }
        // Only a regular file is listed: a FIFO under the name would hold the archiver.
        if (!planned || !S_ISREG(info.st_mode) ||
            (sourceKnown && info.st_dev == sourceInfo.st_dev && info.st_ino == sourceInfo.st_ino))
            continue;
        ListingReader reader;
        const qint32 listed = SevenZip::list(archiver, folder, candidate, reader);
        if (listed == Shell32::kStopped) {
            out.stopped = true;
            return out;
        }
        const Listing listing = reader.finish();
        if (listed == 0 && matches(*planned, listing)) {
            out.match = candidate;
            return out;
        }
    }
    return out;
}

} // namespace Convert
