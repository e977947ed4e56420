#include "AlreadyConverted.h"

#include "Crc32.h"
#include "NameLimit.h"
#include "Publish.h"
#include "SevenZipDialect.h"
#include "ZipPlan.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace Convert {

std::optional<std::deque<Expected>> plannedEntries(const Listing& listing, const Exclusions& exclusions,
                                                   Zip::Time archiveTime)
{
    ZipPlan plan(exclusions, archiveTime);
    for (const ListedEntry& listed : listing.entries) {
        if (listed.alternateStream)
            continue;
        // As SevenZipSource gives the entry, but for what only its data would tell.
        SourceEntry e = SevenZip::sourceEntry(listed);
        e.crc32.reset();
        switch (SevenZip::dataOf(listing, listed)) {
        case SevenZip::Data::LinkTarget:
            // A RAR 5 link keeps its target in its header.
            e.size = e.linkTarget.size();
            e.crc32 = crc32(e.linkTarget);
            break;
        case SevenZip::Data::Stream:
            e.size = listed.size;
            if (SevenZip::crcApplies(listing, listed))
                e.crc32 = listed.crc;
            break;
        default:
            e.size = 0;
            break;
        }
        const ZipPlan::Step step = plan.take(e);
        if (step.fate == ZipPlan::Fate::Unsafe || step.fate == ZipPlan::Fate::NameTooLong)
            return std::nullopt;
        if (step.fate != ZipPlan::Fate::Kept)
            continue;
        // An encrypted entry's ZIP keeps no CRC-32 to compare with, and its password is not known yet.
        if (e.encrypted)
            return std::nullopt;
        Zip::Entry z = step.entry;
        switch (z.kind) {
        case Zip::Kind::Folder:
            z.crc32 = 0;
            break;
        case Zip::Kind::Symlink:
            // A link whose target is its data: the target may not be listed, its size and CRC-32 are.
            z.size = e.size;
            z.crc32 = e.size > 0 ? e.crc32 : std::optional<quint32>(0);
            break;
        case Zip::Kind::File:
            if (e.type == SourceEntry::Type::HardLink) {
                const std::optional<qsizetype> target = plan.fileNamed(step.linkTo);
                if (!target)
                    return std::nullopt;
                z.size = plan.expected().at(size_t(*target)).size;
                z.crc32 = plan.expected().at(size_t(*target)).crc;
            } else if (z.size == 0) {
                z.crc32 = 0;
            }
            break;
        }
        if (!z.crc32)
            return std::nullopt;
        plan.add(z);
    }
    return std::move(plan.expected());
}

ExistingZip findExistingZip(const QString& archiver, const QString& folder, const QString& source,
                            const QString& outFolder, const QString& baseName, const QString& extension,
                            const EntryPlan& plan, qint64 halvesFrom, int firstAttempt)
{
    ExistingZip out;
    std::optional<std::deque<Expected>> planned;
    bool planAsked = false;
    struct stat sourceInfo
    {
    };
    const bool sourceKnown = ::stat(QFile::encodeName(source).constData(), &sourceInfo) == 0;
    const qsizetype longestName = NameLimit::longestName(outFolder);
    // Only read, and tested only once its listing matched: a ZIP of another archive under the name costs a
    // listing alone.
    ZipCheckOptions check;
    check.halvesFrom = halvesFrom;
    check.makeDurable = false;
    check.listFirst = true;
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
        // Only a regular file is read: a FIFO under the name would hold the archiver.
        if (!planned || !S_ISREG(info.st_mode) ||
            (sourceKnown && info.st_dev == sourceInfo.st_dev && info.st_ino == sourceInfo.st_ino))
            continue;
        const ZipCheckResult checked = checkZip(archiver, folder, candidate, *planned, check);
        if (checked.stopped) {
            out.stopped = true;
            return out;
        }
        if (!checked.failure.failed()) {
            out.match = candidate;
            return out;
        }
    }
    return out;
}

} // namespace Convert
