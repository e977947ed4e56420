#include "Convert.h"

#include "AlreadyConverted.h"
#include "EntryStream.h"
#include "ErrorReport.h"
#include "LibarchiveSource.h"
#include "Lifetime.h"
#include "LockedFolder.h"
#include "Main.h"
#include "NameClaim.h"
#include "Passwords.h"
#include "RawNames.h"
#include "ReaderChoice.h"
#include "SevenZipDialect.h"
#include "SevenZipOpening.h"
#include "SevenZipSource.h"
#include "ZipCheck.h"
#include "ZipPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace Convert {

namespace {

// The job's progress: streaming the entries takes it to this share, reading the ZIP back to the end.
constexpr double kStreamedShare = 0.85;

} // namespace

// The stages of one job, top to bottom: name the job and choose its reader; list the source and find its
// passwords; stream its entries into a pending ZIP beside the final name; read the ZIP back and compare it
// with what was written; publish it under its name. The first failure skips the rest but the clean-up.
Result Rar2Zip(const QString& source, const QString& outputFolder, const Staging& staging, Prompts& prompts)
{
    Result result;
    // The first failure decides the job's reason; one of a step the window reports is shown as it comes.
    const auto fail = [&](const Failure& failure) {
        ErrorReport::report(prompts, failure);
        if (!result.reason.isEmpty())
            return;
        result.failure = failure;
        result.reason = failure.reason();
    };
    // Each stage runs while nothing has failed, and nothing was found done or planned.
    const auto step = [&](const std::function<void()>& body) {
        if (result.reason.isEmpty() && result.end != JobEnd::AlreadyConverted && result.end != JobEnd::WouldConvert)
            body();
    };
    const auto progress = [&](double from, double to) -> std::function<void(double)> {
        if (!staging.progress)
            return {};
        return [&staging, from, to](double share) { staging.progress(from + (to - from) * share); };
    };

    QString folder; // the archiver's current folder, where its list files go
    Job job;
    ArchiveReader reader = ArchiveReader::SevenZip;
    SevenZipOpened opened;
    std::optional<SevenZipOpening> opening;
    // A stage that could not start the archiver fails the job with its reason, which the window reports.
    const auto takeOpened = [&] {
        if (opened.stopped)
            result.end = JobEnd::Stopped;
        if (opened.failure.failed())
            fail(opened.failure);
    };

    step([&] {
        if (!QDir::isAbsolutePath(staging.workRoot) || !Main::IsFolder(staging.workRoot)) {
            Failure failure{text(Reason::kCannotWriteWork), staging.workRoot};
            failure.step = FailureStep::WorkFolder;
            return fail(failure);
        }
        folder = withoutTrailingSeparators(staging.workRoot);
    });
    step([&] {
        job.sourcePath = QFileInfo(source).absoluteFilePath();
        job.baseName = Main::StripExtension(Main::GetFileName(source));
        job.outFolder = withoutTrailingSeparators(outputFolder);
        // A .cbz that is really a RAR keeps its kind of name too.
        const bool comic = staging.cbzForCbr && (job.sourcePath.endsWith(QLatin1String(".cbr"), Qt::CaseInsensitive) ||
                                                 job.sourcePath.endsWith(QLatin1String(".cbz"), Qt::CaseInsensitive));
        job.zipExtension = QLatin1String(comic ? ".cbz" : ".zip");
        // Only looked at, never opened: opening a FIFO would wait for a writer.
        const QFileInfo info(job.sourcePath);
        if (!info.exists())
            return fail({text(Reason::kNotFound)});
        if (!info.isFile()) // a folder, FIFO, socket or device
            return fail({text(Reason::kNotRegular)});
        // A source no reader can open fails here with the system's words, not as whatever a reader makes of it.
        const int fd = ::open(QFile::encodeName(job.sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return fail({text(Reason::kCannotRead), job.sourcePath, errno});
        ::close(fd);
    });
    const auto readWithLibarchive = [&] {
        reader = ArchiveReader::Libarchive;
        // The tar family, cpio, ISO images and compressed streams.
        const LibarchiveFormat format = LibarchiveSource::detect(job.sourcePath);
        // "photos.tar.gz" gives "photos.zip".
        if (format.compressed && job.baseName.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive))
            job.baseName.chop(4);
        job.open = [path = job.sourcePath] { return std::make_unique<LibarchiveSource>(path); };
    };
    step([&] {
        if (chooseReader(job.sourcePath) == ArchiveReader::Libarchive)
            readWithLibarchive();
    });
    step([&] {
        if (reader == ArchiveReader::Libarchive)
            return;
        opening.emplace(staging.archiver, folder, job.sourcePath, staging.passwords, prompts);
        opening->list(opened);
        // An archive the archiver cannot open and libarchive reads (LHA with level 3 headers): libarchive's.
        if (opened.failure.what == text(Reason::kNotArchive) && !opened.stopped &&
            LibarchiveSource::detect(job.sourcePath).family != 0) {
            opening.reset();
            opened = {};
            readWithLibarchive();
            return;
        }
        takeOpened();
        result.namesWereEncrypted = opened.namesWereEncrypted;
    });
    // A ZIP under the job's name that passes the checks a new one would (what the source gives, entry for
    // entry, and a clean test) makes the job done. The source is planned from its listing alone: one whose
    // listing lacks a CRC-32 is converted as usual, and so is every source libarchive reads (none of its
    // formats keeps a CRC-32), without reading it twice. A dry run checks the same way, testing a ZIP whole,
    // as it writes no lists of names.
    step([&] {
        // Nothing listed: an archive only when its format says so, and then no ZIP found can be taken for it
        // by mistake.
        if (opening && opened.listing.entries.isEmpty() && !SevenZip::saysEmpty(opened.listing, job.sourcePath))
            return fail({text(Reason::kNotArchive), job.sourcePath});
    });
    int lookFrom = 1; // the names before it were looked at already and hold no such ZIP
    const auto lookForZip = [&] {
        if (!opening && !staging.dryRun)
            return;
        EntryPlan plan;
        if (opening)
            plan = [&] { return plannedEntries(opened.listing, staging.exclusions, archiveTime(job.sourcePath)); };
        const ExistingZip existing =
            findExistingZip(staging.archiver, folder, job.sourcePath, job.outFolder, job.baseName, job.zipExtension,
                            plan, staging.dryRun ? std::numeric_limits<qint64>::max() : kTestHalvesFrom, lookFrom);
        if (existing.stopped) {
            result.end = JobEnd::Stopped;
            return fail({text(Reason::kStopped)});
        }
        lookFrom = std::max(lookFrom, existing.firstFreeAttempt);
        if (!existing.match.isEmpty())
            result.end = JobEnd::AlreadyConverted;
        result.zipPath = existing.match;
        if (!staging.dryRun || result.end == JobEnd::AlreadyConverted)
            return;
        // Finding the passwords would write lists of names: a dry run knows only that there are none to try.
        const bool encrypted = std::any_of(opened.listing.entries.cbegin(), opened.listing.entries.cend(),
                                           [](const ListedEntry& e) { return e.encrypted && !e.folder; });
        if (encrypted && opened.headerPassword.isEmpty() && (!staging.passwords || !staging.passwords->anyKnown()))
            return fail({text(Reason::kPassword)});
        result.end = JobEnd::WouldConvert;
        result.zipPath = existing.firstFree;
    };
    step(lookForZip);
    // Nothing found: from here until its ZIP has its name, the job holds that name against other runs converting
    // into the same folder, and looks again once it holds it (from the first name that was free): a run that held
    // it meanwhile may have written the very ZIP, which this job then finds instead of writing a second one.
    // Taken after the listing, so that a source that run moves away once converted was read already; a job that
    // finds its ZIP at once writes nothing, not even a claim.
    std::unique_ptr<NameClaim> claim;
    step([&] {
        if (staging.dryRun)
            return;
        claim = std::make_unique<NameClaim>(job.outFolder, job.baseName + job.zipExtension);
        if (claim->status() == NameClaim::Status::Stopped) {
            result.end = JobEnd::Stopped;
            return fail({text(Reason::kStopped)});
        }
    });
    step(lookForZip);
    step([&] {
        if (!opening)
            return;
        opening->findPasswords(opened);
        takeOpened();
        if (!result.reason.isEmpty())
            return;
        // A ZIP encrypted under a password 7-Zip refuses could not be read back: said before anything is written.
        if (staging.keepEncryption) {
            QStringList used = opened.passwordOf.values();
            used.append(opened.headerPassword);
            for (const QString& password : std::as_const(used)) {
                if (password.toUtf8().size() > kMaxZipPasswordBytes)
                    return fail({text(Reason::kPasswordTooLong)});
            }
        }
        for (const ListedEntry& e : std::as_const(opened.listing.entries))
            job.totalBytes += std::max<qint64>(0, e.size);
        SevenZipSource::Options options{staging.archiver, job.sourcePath, opened.headerPassword};
        options.passwordOf = opened.passwordOf;
        options.workingDirectory = folder;
        // The listing just read serves the first pass; a hard link's pass lists again.
        auto listing = std::make_shared<std::optional<Listing>>(std::move(opened.listing));
        job.open = [options, listing] {
            SevenZipSource::Options these = options;
            these.listing = std::exchange(*listing, std::nullopt);
            return std::make_unique<SevenZipSource>(std::move(these));
        };
        // Each file keeps the password that opened it; with encrypted names, every file keeps that one.
        job.keptPassword = [passwordOf = opened.passwordOf, header = opened.headerPassword](const SourceEntry& e) {
            return passwordOf.value(RawNames::decode(e.name), header).toUtf8();
        };
    });

    std::unique_ptr<LockedFolder> pending;
    QString pendingZip;
    step([&] {
        Failure failure;
        pending = makePendingFolder(job.outFolder, failure);
        if (failure.failed())
            return fail(failure);
        pendingZip = pending->path() + QLatin1Char('/') + QLatin1String(kPendingZipName);
    });

    Streamed streamed;
    step([&] {
        streamed = streamEntries(job, staging, pendingZip, progress(0, kStreamedShare));
        if (streamed.stopped)
            result.end = JobEnd::Stopped;
        if (streamed.failure.failed())
            return fail(streamed.failure);
        if (!streamed.unsafe.isEmpty())
            return fail({text(Reason::kUnsafe)});
        result.entries = qint64(streamed.expected.size());
        result.excluded = streamed.excluded;
        result.leftOut = streamed.leftOut;
        result.notes = streamed.notes;
    });

    // An independent reader takes every entry, and its listing must match what was written, in order.
    step([&] {
        // The archiver runs in the work root: it is given the ZIP's absolute path.
        const ZipCheckResult checked =
            checkZip(staging.archiver, folder, QFileInfo(pendingZip).absoluteFilePath(), std::move(streamed.expected),
                     {.progress = progress(kStreamedShare, 1), .readBack = streamed.readBack});
        if (checked.stopped)
            result.end = JobEnd::Stopped;
        if (checked.failure.failed())
            fail(checked.failure);
    });

    step([&] {
        // A stop that came while the last checks ran, too late for them to notice, still leaves no ZIP.
        if (Lifetime::stopRequested()) {
            result.end = JobEnd::Stopped;
            return fail({text(Reason::kStopped)});
        }
        Failure failure = keepSourceTime(pendingZip, job.sourcePath);
        if (!failure.failed())
            failure = publishZip(pendingZip, job.outFolder, job.baseName, job.zipExtension, result.zipPath);
        if (failure.failed())
            fail(failure);
        else
            result.end = JobEnd::Converted;
    });
    if (pending && !pending->remove()) {
        Failure failure{text(Reason::kCannotWriteZip), pending->path()};
        failure.step = FailureStep::RemovePending;
        ErrorReport::report(prompts, failure); // the job stays as it ended
    }
    // A source gone since the job found it (another run converted it and moved it to the trash) is what failed
    // the job, whichever stage then noticed a file missing.
    struct stat info
    {
    };
    if (result.failure.failed() && result.end != JobEnd::Stopped && !job.sourcePath.isEmpty() &&
        ::lstat(QFile::encodeName(job.sourcePath).constData(), &info) != 0 && errno == ENOENT) {
        result.failure = {text(Reason::kNotFound)};
        result.reason = result.failure.reason();
    }
    return result;
}

} // namespace Convert
