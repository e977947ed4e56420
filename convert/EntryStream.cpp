#include "EntryStream.h"

#include "EntryNames.h"
#include "Lifetime.h"
#include "RawNames.h"
#include "ZipPlan.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

#include <cstring>

namespace Convert {

namespace {

// Reads every entry of the source and writes it into zipPath.
Streamed streamHere(const Job& job, const Staging& staging, const QString& zipPath,
                       const std::function<void(double)>& progress)
{
    Streamed out;
    std::unique_ptr<EntrySource> source = job.open();
    struct stat info
    {
    };
    ::stat(QFile::encodeName(job.sourcePath).constData(), &info);
    const qint64 total = job.totalBytes > 0 ? job.totalBytes : std::max<qint64>(1, info.st_size);

    Zip::Options options;
    options.level = staging.compression;
    options.fileMode = quint16(info.st_mode & 0666);
    options.cancelled = [] { return Lifetime::stopRequested(); };
    // Made durable beside the read-back, which reads it from the cache meanwhile.
    options.syncToDisk = false;
    Zip::StreamWriter writer(zipPath, options);
    // Reads each entry back from the file as soon as it is there, on the other core.
    ReadBack readBack(zipPath);
    EntryNames::LinkCheck links;
    qint64 streamed = 0;
    int shownPermille = -1;
    // Each post wakes the thread that shows it: a few dozen a second are as smooth as a bar can look.
    QElapsedTimer sinceShown;
    sinceShown.start();

    // Entries without a time of their own take the archive's.
    ZipPlan plan(staging.exclusions, archiveTime(job.sourcePath));
    SourceEntry e;
    bool anyEntry = false;
    while (source->next(e)) {
        anyEntry = true;
        const ZipPlan::Step step = plan.take(e);
        switch (step.fate) {
        case ZipPlan::Fate::Kept:
            break;
        case ZipPlan::Fate::Root:
            continue;
        case ZipPlan::Fate::Excluded:
            ++out.excluded;
            continue;
        case ZipPlan::Fate::LeftOut:
            out.leftOut.append(step.leftOut);
            continue;
        case ZipPlan::Fate::Unsafe:
            out.failure = {text(Reason::kUnsafe)};
            return out;
        case ZipPlan::Fate::NameTooLong:
            out.failure = {text(Reason::kNameTooLong)};
            return out;
        }
        Zip::Entry z = step.entry;
        if (e.encrypted && staging.keepEncryption && job.keptPassword) {
            const QByteArray password = job.keptPassword(e);
            if (!password.isEmpty())
                z.password = password;
        }

        // A hard link becomes a file with its target's data: copied within the ZIP when the target is written
        // already, else read again from a source of its own.
        std::unique_ptr<EntrySource> again;
        EntrySource* data = source.get();
        qsizetype copyOf = -1;
        if (e.type == SourceEntry::Type::HardLink) {
            const std::optional<qsizetype> written = plan.fileNamed(step.linkTo);
            if (written && !z.password) {
                copyOf = *written;
                z.size = plan.expected().at(size_t(copyOf)).size;
            } else {
                again = job.open();
                SourceEntry target;
                bool found = false;
                while (!found && again->next(target))
                    found = target.type == SourceEntry::Type::File &&
                            EntryNames::plan(target.name, false).name == step.linkTo;
                if (!found) {
                    // A link to a name the archive does not hold would take its data from outside it.
                    out.failure = again->failure().failed() ? again->failure() : Failure(text(Reason::kUnsafe));
                    return out;
                }
                data = again.get();
                z.size = target.size;
            }
        }
        if (z.kind == Zip::Kind::Symlink)
            links.addLink(z.name, e.linkTarget);
        else
            links.addEntry(z.name);

        qsizetype linkAt = 0;
        const QByteArray target = e.linkTarget;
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
                if (progress && permille != shownPermille && (permille == 1000 || sinceShown.elapsed() >= 20)) {
                    shownPermille = permille;
                    sinceShown.restart();
                    progress(permille / 1000.0);
                }
            }
            return n;
        };
        readBack.expect(z.size);
        if (!(copyOf >= 0 ? writer.addCopy(z, copyOf) : writer.add(z, reader)))
            break;
        plan.add(z);
    }
    if (source->failure().failed()) {
        out.failure = source->failure();
        return out;
    }
    // A file that yields nothing is an archive only when its format says it holds nothing.
    if (!anyEntry && info.st_size > 0 && !source->saysEmpty()) {
        out.failure = {text(Reason::kNotArchive), job.sourcePath};
        return out;
    }
    const Zip::Result written = writer.finish(source->archiveComment());
    readBack.writerDone(written.ok());
    const ReadBack::Outcome readBackOutcome = readBack.finish();
    switch (written.error) {
    case Zip::Error::None:
        break;
    case Zip::Error::Cancelled:
        out.stopped = true;
        out.failure = {text(Reason::kStopped)};
        return out;
    case Zip::Error::Read:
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
    out.expected = std::move(plan.expected());
    for (qsizetype i = 0; i < written.written.size() && i < qsizetype(out.expected.size()); ++i) {
        out.expected[size_t(i)].crc = written.written.at(i).crc32;
        out.expected[size_t(i)].deflated = written.written.at(i).deflated;
    }
    // The ZIP must read back whole, as the archiver's test would find it; and what it holds must be what the
    // source gave.
    if (!readBackOutcome.mismatch.isEmpty()) {
        out.failure = {text(Reason::kDamaged), zipPath, 0, -1, readBackOutcome.mismatch};
        return out;
    }
    if (readBackOutcome.complete) {
        if (readBackOutcome.crcs.size() != out.expected.size()) {
            out.failure = {text(Reason::kMismatch) + QStringLiteral(": ") +
                               QStringLiteral("%1 entries read back, %2 written")
                                   .arg(readBackOutcome.crcs.size())
                                   .arg(out.expected.size()),
                           zipPath};
            return out;
        }
        for (size_t i = 0; i < out.expected.size(); ++i) {
            if (readBackOutcome.crcs[i] != out.expected[i].crc) {
                out.failure = {text(Reason::kMismatch) + QStringLiteral(": ") +
                                   QStringLiteral("%1 changed its data").arg(out.expected[i].path),
                               zipPath};
                return out;
            }
        }
        out.readBack = true;
    }
    out.unsafe = links.firstUnsafe();
    return out;
}

} // namespace

Streamed streamEntries(const Job& job, const Staging& staging, const QString& zipPath,
                       const std::function<void(double)>& progress)
{
    Streamed streamed = streamHere(job, staging, zipPath, progress);
    // However the stop reached the stream (the source's child, or the writer), the job stops.
    if (streamed.failure.failed() && Lifetime::stopRequested())
    {
        streamed = {};
        streamed.failure = {text(Reason::kStopped)};
        streamed.stopped = true;
    }
    return streamed;
}

} // namespace Convert
