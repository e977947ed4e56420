/*
 * Converts a source archive into a ZIP, step by step. It first creates a locked pending folder in
 * the output folder. It then writes every entry from an EntrySource into a ZIP there on another
 * thread, recording each entry as Expected. Next, the archiver tests the ZIP and lists it while
 * the file is flushed to disk. The listing is checked against the expected entries in order, and
 * the ZIP is then published and the pending folder removed. Progress reaches 0.85 while streaming
 * and runs to 1 during the test.
 */
#include "StreamedConversion.h"

#include "ArchiverProgress.h"
#include "Concurrent.h"
#include "EntryNames.h"
#include "ErrorReport.h"
#include "Lifetime.h"
#include "LockedFolder.h"
#include "RawNames.h"
#include "SevenZipDialect.h"
#include "Shell32.h"
#include "VbError.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>

namespace Convert {

namespace {

// The job's progress: streaming takes it to this share, reading back to the end.
constexpr double kStreamedShare = 0.85;

// Turns a Latin-1 reason constant into a QString for a Failure.
QString text(const char* reason)
{
    return QString::fromLatin1(reason);
}

// The read-back with its percentages on standard error.
QStringList testWithProgress(const QString& zip)
{
    // Starts from the plain test arguments, removes "-bd", and inserts the two switches just
    // before "--", so that they stay ahead of the end-of-switches marker.
    QStringList args = testArguments(zip);
    args.removeAll(QStringLiteral("-bd"));
    args.insert(args.indexOf(QStringLiteral("--")), QStringLiteral("-bse1"));
    args.insert(args.indexOf(QStringLiteral("--")), QStringLiteral("-bsp2"));
    return args;
}

// What one ZIP entry must be when it is read back.
struct Expected
{
    QString path; // as the archiver lists it: RawNames form, no trailing '/'
    Zip::Kind kind = Zip::Kind::File;
    qint64 size = 0;
    // Stays 0 until the writer has finished; it is then copied from the writer's result, by
    // position.
    quint32 crc = 0;
    std::optional<quint16> mode;
    Zip::Time modified;
};

// Names only the entry types that streamEntries leaves out; every other type reads "file".
QString typeName(SourceEntry::Type type)
{
    switch (type) {
    case SourceEntry::Type::Fifo:
        return QStringLiteral("FIFO");
    case SourceEntry::Type::CharDevice:
        return QStringLiteral("character device");
    case SourceEntry::Type::BlockDevice:
        return QStringLiteral("block device");
    case SourceEntry::Type::Socket:
        return QStringLiteral("socket");
    default:
        return QStringLiteral("file");
    }
}

Zip::Time zipTime(const Timestamp& t)
{
    return {t.seconds, t.nanoseconds};
}

// The stream stage's outcome.
struct Streamed
{
    Failure failure;
    bool stopped = false;
    std::deque<Expected> expected;
    QList<LeftOut> leftOut;
    QStringList notes;
    QByteArray unsafe; // an entry or link that leads out of the unzipper's folder
};

// Reads every entry of the source and writes it into zipPath. Runs off the calling thread.
Streamed streamEntries(const StreamedJob& job, const Staging& staging, const QString& zipPath,
                       const std::function<void(double)>& progress)
{
    Streamed out;
    std::unique_ptr<EntrySource> source = job.open();
    // Entries without a time of their own take the archive's.
    struct stat info
    {
    };
    // If stat fails, the archive time is zero and info stays all zero. The total then falls back
    // to 1 byte, and the ZIP's file mode becomes 0.
    const Zip::Time archiveTime =
        ::stat(QFile::encodeName(job.sourcePath).constData(), &info) == 0 ? Zip::Time{info.st_mtim.tv_sec, quint32(info.st_mtim.tv_nsec)}
                                                                          : Zip::Time{};
    // For example, with no totalBytes and a 10 MiB source, total is 10485760, and progress counts
    // data bytes against it.
    const qint64 total = job.totalBytes > 0 ? job.totalBytes : std::max<qint64>(1, info.st_size);

    Zip::Options options;
    options.level = staging.compression;
    // Keeps only the source's read and write bits for the ZIP file; the execute and special bits
    // are dropped.
    options.fileMode = quint16(info.st_mode & 0666);
    options.cancelled = [] { return Lifetime::stopRequested(); };
    // Made durable beside the read-back, which reads it from the cache meanwhile.
    options.syncToDisk = false;
    Zip::StreamWriter writer(zipPath, options);
    EntryNames::LinkCheck links;
    qint64 streamed = 0;
    int shownPermille = -1;

    SourceEntry e;
    while (source->next(e)) {
        // FIFOs, devices and sockets cannot be stored. They are recorded as left out, under their
        // decoded names, and the conversion goes on.
        if (e.type == SourceEntry::Type::Fifo || e.type == SourceEntry::Type::CharDevice ||
            e.type == SourceEntry::Type::BlockDevice || e.type == SourceEntry::Type::Socket) {
            out.leftOut.append({RawNames::decode(e.name), typeName(e.type)});
            continue;
        }
        const bool folder = e.type == SourceEntry::Type::Folder;
        const EntryNames::Planned planned = EntryNames::plan(e.name, folder);
        // An entry that names the root itself is skipped without trace. An unsafe name ends the
        // whole stream with a failure.
        if (planned.verdict == EntryNames::Verdict::Root)
            continue;
        if (planned.verdict == EntryNames::Verdict::Unsafe) {
            out.failure = {text(Reason::kUnsafe)};
            return out;
        }
        Zip::Entry z;
        z.name = planned.name;
        z.permissions = e.mode;
        z.modified = e.modified ? zipTime(*e.modified) : archiveTime;
        if (e.accessed)
            z.accessed = zipTime(*e.accessed);
        if (e.created)
            z.created = zipTime(*e.created);
        z.comment = e.comment;

        // A hard link becomes a file with its target's data, read again from a source of its own.
        std::unique_ptr<EntrySource> again;
        // Data comes from the main source unless a hard link switches it to a source of its own.
        EntrySource* data = source.get();
        switch (e.type) {
        case SourceEntry::Type::Folder:
            z.kind = Zip::Kind::Folder;
            z.size = 0;
            break;
        case SourceEntry::Type::Symlink:
            z.kind = Zip::Kind::Symlink;
            z.size = e.linkTarget.size();
            links.addLink(planned.name, e.linkTarget);
            break;
        case SourceEntry::Type::HardLink: {
            // Opens the source again and walks it from the start until it finds a regular file
            // whose planned name equals the target's planned name. Each hard link costs one such
            // walk. If none is found, the failure comes from that second source, or is reported as
            // damage.
            again = job.open();
            // Named as the archive names it, "./" and all: compared as the ZIP names them.
            const QByteArray wanted = EntryNames::plan(e.linkTarget, false).name;
            SourceEntry target;
            bool found = false;
            while (!found && again->next(target))
                found = target.type == SourceEntry::Type::File && EntryNames::plan(target.name, false).name == wanted;
            if (!found) {
                out.failure = again->failure().failed() ? again->failure() : Failure(text(Reason::kDamaged));
                return out;
            }
            data = again.get();
            z.kind = Zip::Kind::File;
            z.size = target.size;
            break;
        }
        default:
            z.kind = Zip::Kind::File;
            z.size = e.size;
            break;
        }
        // Links are registered apart through addLink, so only folders and files count as entries
        // that a link may point to.
        if (z.kind != Zip::Kind::Symlink)
            links.addEntry(planned.name);

        qsizetype linkAt = 0;
        const QByteArray target = e.linkTarget;
        // For a symlink, the reader returns the target's bytes and then 0 once linkAt reaches the
        // end. For anything else it reads from data, and a negative result carries the source's
        // failure reason and system error. Only file data counts toward progress.
        const auto reader = [&](char* buffer, qint64 max, Zip::ReadFailure* failure) -> qint64 {
            if (z.kind == Zip::Kind::Symlink) {
                const qint64 n = std::min<qint64>(max, target.size() - linkAt);
                std::memcpy(buffer, target.constData() + linkAt, size_t(n));
                linkAt += n;
                return n;
            }
            const qint64 n = data->read(buffer, max);
            if (n < 0 && failure)
                *failure = {data->failure().reason(), data->failure().systemError};
            if (n > 0) {
                streamed += n;
                // Told in thousandths: a change the bar can show, not one per piece read.
                const int permille = int(std::min<qint64>(1000, streamed * 1000 / total));
                if (progress && permille != shownPermille) {
                    shownPermille = permille;
                    progress(permille / 1000.0 * kStreamedShare);
                }
            }
            return n;
        };
        // When add fails, the loop stops. The cause is then taken from the source's failure, or
        // from what finish reports.
        if (!writer.add(z, reader))
            break;
        // Folder names are planned with a trailing '/', which is chopped so that they match the
        // listing's form. The CRC is filled in after finish.
        out.expected.push_back({RawNames::decode(folder ? planned.name.chopped(1) : planned.name), z.kind, z.size, 0,
                                z.permissions, z.modified});
    }
    // A source failure is checked before finish, so a failed read is reported as the source's own
    // failure rather than as a writer error.
    if (source->failure().failed()) {
        out.failure = source->failure();
        return out;
    }
    const Zip::Result written = writer.finish(source->archiveComment());
    switch (written.error) {
    case Zip::Error::None:
        break;
    case Zip::Error::Cancelled:
        out.stopped = true;
        out.failure = {text(Reason::kStopped)};
        return out;
    case Zip::Error::Read:
        // A read error prefers the source's own failure. Otherwise it is reported as damage, with
        // the writer's system error.
        out.failure = source->failure().failed() ? source->failure()
                                                 : Failure(text(Reason::kDamaged), {}, written.systemError);
        return out;
    case Zip::Error::Entry:
        out.failure = {text(Reason::kUnsafe)};
        return out;
    case Zip::Error::Write:
        out.failure = {text(Reason::kCannotWriteZip), zipPath, written.systemError};
        return out;
    }
    out.notes = source->notes();
    if (written.archiveCommentCut)
        out.notes.append(QStringLiteral("archive comment cut to the ZIP limit of 65535 bytes"));
    // CRCs are matched by position, since entries are written in the order they were expected. The
    // loop is bounded by the shorter of the two lists.
    for (qsizetype i = 0; i < written.written.size() && i < qsizetype(out.expected.size()); ++i)
        out.expected[size_t(i)].crc = written.written.at(i).crc32;
    // Link safety is judged only after every entry and link has been added; the caller fails the
    // job if anything is found.
    out.unsafe = links.firstUnsafe();
    return out;
}

// The first difference between what was written and what the ZIP's listing shows, entry for entry.
QString difference(const Expected& want, const ListedEntry& got)
{
    // Checks name, type, data, mode and time in that order and reports the first one that differs.
    // Folders skip the data check. A file or link whose listing has no CRC counts as changed data.
    const bool folder = want.kind == Zip::Kind::Folder;
    const bool link = want.kind == Zip::Kind::Symlink;
    if (got.path != want.path)
        return QStringLiteral("expected %1, found %2").arg(want.path, got.path);
    if (got.folder != folder || got.symlink != link)
        return QStringLiteral("%1 changed its type").arg(want.path);
    if (!folder && (got.size != want.size || !got.crc || *got.crc != want.crc))
        return QStringLiteral("%1 changed its data").arg(want.path);
    // Modes are compared only when both the expected entry and the listing carry one.
    if (want.mode && got.mode && *got.mode != *want.mode)
        return QStringLiteral("%1 changed its mode").arg(want.path);
    // The listing shows the NTFS time, in 100 ns.
    if (got.modified && (got.modified->seconds != want.modified.seconds ||
                         got.modified->nanoseconds / 100 != want.modified.nanoseconds / 100))
        return QStringLiteral("%1 changed its time").arg(want.path);
    return {};
}

} // namespace

Result convertStreamed(const StreamedJob& job, const Staging& staging, Procedure& proc)
{
    Result result;
    JobSteps steps(result, proc);
    const auto fail = [&](const Failure& failure) { steps.fail(failure); };
    const auto step = [&](int line, const char* raisedReason, const std::function<void()>& body) {
        steps.run(line, raisedReason, body);
    };
    const auto progressTo = [&](double share) {
        if (staging.progress)
            staging.progress(share);
    };

    std::unique_ptr<LockedFolder> pending;
    QString pendingZip;
    step(112, Reason::kCannotWriteZip, [&] {
        // The ZIP is built inside a locked pending folder in the output folder, so it never sits
        // in the output folder under its final name before it has been checked.
        pending = std::make_unique<LockedFolder>(job.outFolder, QLatin1String(kPendingFolderPrefix));
        if (!pending->isValid())
            return fail({text(Reason::kCannotWriteZip), job.outFolder, pending->error()});
        pendingZip = pending->path() + QLatin1Char('/') + QLatin1String(kPendingZipName);
    });

    Streamed streamed;
    step(118, Reason::kDamaged, [&] {
        QObject here; // what the streaming thread posts to; what this thread did not run dies with it
        const std::function<void(double)> progress = [&here, &progressTo](double share) {
            QMetaObject::invokeMethod(&here, [&progressTo, share] { progressTo(share); }, Qt::QueuedConnection);
        };
        // The stream runs off this thread. Progress is handed over only when the caller wants it,
        // and each call is posted back to this thread.
        offThread([&] { streamed = streamEntries(job, staging, pendingZip, staging.progress ? progress : nullptr); });
        // However the stop reached the stream (the source's child, or the writer), the job stops.
        if (streamed.failure.failed() && Lifetime::stopRequested())
            streamed = {Failure(text(Reason::kStopped)), true};
        result.stopped = streamed.stopped;
        if (streamed.failure.failed())
            return fail(streamed.failure);
        if (!streamed.unsafe.isEmpty())
            return fail({text(Reason::kUnsafe)});
        // Counts the entries written, leaving out the skipped root and the left-out special files.
        result.entries = qint64(streamed.expected.size());
        result.leftOut = streamed.leftOut;
        result.notes = streamed.notes;
    });

    // An independent reader takes every entry, and its listing must match what was written, in order.
    step(124, Reason::kDamaged, [&] {
        QString mismatch;
        qint32 listed = 0;
        int syncError = 0;
        // Since the writer did not sync the file, the fsync runs here alongside the read-back.
        // errno is kept for after the wait.
        Concurrent durable([&] {
            const int fd = ::open(QFile::encodeName(pendingZip).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0)
                syncError = errno;
            if (fd >= 0)
                ::close(fd);
        });
        Concurrent lister([&] {
            ListingReader reader;
            // Each listed entry is compared with the front of expected, which is then popped.
            // After the first mismatch, the rest of the listing is ignored, and a listed entry
            // beyond the expected ones is reported as not written.
            reader.onEntry = [&](ListedEntry&& e) {
                if (!mismatch.isEmpty())
                    return;
                if (streamed.expected.empty())
                    mismatch = QStringLiteral("%1 not written").arg(e.path);
                else
                    mismatch = difference(streamed.expected.front(), e);
                if (!streamed.expected.empty())
                    streamed.expected.pop_front();
            };
            listed = Shell32::RunAndWait(staging.archiver, SevenZip::listArguments(pendingZip),
                                         {.windowStyle = 0,
                                          .environment = SevenZip::environment(),
                                          .onOutput = [&](const QByteArray& bytes) { reader.feed(bytes); }});
            reader.finish();
        });
        ArchiverProgress percentages;
        const qint32 tested = Shell32::RunAndWait(
            staging.archiver, testWithProgress(pendingZip),
            {.windowStyle = 0, .environment = SevenZip::environment(), .onError = [&](const QByteArray& bytes) {
                 // Test percentages fill the last share of progress: 40% gives 0.85 + 0.15 × 0.4 =
                 // 0.91.
                 if (percentages.feed(bytes))
                     progressTo(kStreamedShare + (1 - kStreamedShare) * percentages.percent() / 100.0);
             }});
        // Both helpers must have finished before mismatch, listed and syncError are read.
        lister.wait();
        durable.wait();
        // A failed fsync is reported before any test outcome, as a failure to write the ZIP.
        if (syncError != 0)
            return fail({text(Reason::kCannotWriteZip), pendingZip, syncError});
        if (tested == Shell32::kStopped || listed == Shell32::kStopped) {
            result.stopped = true;
            return fail({text(Reason::kStopped)});
        }
        if (tested != 0 || listed != 0)
            return fail({text(Reason::kDamaged), pendingZip, 0, tested != 0 ? tested : listed});
        // Entries still left in expected were never listed; the first one is named as missing.
        if (mismatch.isEmpty() && !streamed.expected.empty())
            mismatch = QStringLiteral("%1 missing").arg(streamed.expected.front().path);
        if (!mismatch.isEmpty())
            fail({text(Reason::kMismatch) + QStringLiteral(": ") + mismatch, pendingZip});
    });

    step(128, Reason::kCannotWriteZip, [&] {
        // A stop that came while the last checks ran, too late for them to notice, still leaves no ZIP.
        if (Lifetime::stopRequested()) {
            result.stopped = true;
            return fail({text(Reason::kStopped)});
        }
        // publishZip moves the checked ZIP into the output folder and sets result.zipPath;
        // converted is true only when it reports no failure.
        const Failure failure = publishZip(pendingZip, job.outFolder, job.baseName, job.zipExtension, result.zipPath);
        result.converted = !failure.failed();
        if (!result.converted)
            fail(failure);
    });
    proc.line(144, [&] {
        // The pending folder is removed at the end, on every path that reaches this point. Failing
        // to remove it raises a path and file access error.
        if (pending && !pending->remove())
            throw VbError(VbError::PathFileAccessError);
    });
    return result;
}

} // namespace Convert
