#include "EntryStream.h"

#include "Concurrent.h"
#include "EntryNames.h"
#include "Lifetime.h"
#include "RawNames.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

#include <cstring>

namespace Convert {

namespace {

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

// Reads every entry of the source and writes it into zipPath. Runs off the calling thread.
Streamed streamHere(const Job& job, const Staging& staging, const QString& zipPath,
                       const std::function<void(double)>& progress)
{
    Streamed out;
    std::unique_ptr<EntrySource> source = job.open();
    // Entries without a time of their own take the archive's.
    struct stat info
    {
    };
    const Zip::Time archiveTime =
        ::stat(QFile::encodeName(job.sourcePath).constData(), &info) == 0 ? Zip::Time{info.st_mtim.tv_sec, quint32(info.st_mtim.tv_nsec)}
                                                                          : Zip::Time{};
    const qint64 total = job.totalBytes > 0 ? job.totalBytes : std::max<qint64>(1, info.st_size);

    Zip::Options options;
    options.level = staging.compression;
    options.fileMode = quint16(info.st_mode & 0666);
    options.cancelled = [] { return Lifetime::stopRequested(); };
    // Made durable beside the read-back, which reads it from the cache meanwhile.
    options.syncToDisk = false;
    Zip::StreamWriter writer(zipPath, options);
    EntryNames::LinkCheck links;
    // The latest unencrypted file written under each name, by its index: what a later hard link copies.
    QHash<QByteArray, qsizetype> fileAt;
    qint64 streamed = 0;
    int shownPermille = -1;
    // Each post wakes the thread that shows it: a few dozen a second are as smooth as a bar can look.
    QElapsedTimer sinceShown;
    sinceShown.start();

    SourceEntry e;
    bool anyEntry = false;
    while (source->next(e)) {
        anyEntry = true;
        if (e.type == SourceEntry::Type::Fifo || e.type == SourceEntry::Type::CharDevice ||
            e.type == SourceEntry::Type::BlockDevice || e.type == SourceEntry::Type::Socket) {
            // Named as the ZIP names its entries ("./fifo" is "fifo"); a name it could not hold stays as it is.
            const EntryNames::Planned named = EntryNames::plan(e.name, false);
            if (named.verdict == EntryNames::Verdict::Kept && staging.exclusions.excludes(named.name, false)) {
                ++out.excluded;
                continue;
            }
            out.leftOut.append({RawNames::decode(named.verdict == EntryNames::Verdict::Kept ? named.name : e.name),
                                typeName(e.type)});
            continue;
        }
        const bool folder = e.type == SourceEntry::Type::Folder;
        const EntryNames::Planned planned = EntryNames::plan(e.name, folder);
        if (planned.verdict == EntryNames::Verdict::Root)
            continue;
        if (planned.verdict == EntryNames::Verdict::Unsafe) {
            out.failure = {text(Reason::kUnsafe)};
            return out;
        }
        if (staging.exclusions.excludes(folder ? planned.name.chopped(1) : planned.name, folder)) {
            ++out.excluded;
            continue;
        }
        // The ZIP's name fields hold 65,535 bytes.
        if (planned.name.size() > 0xffff) {
            out.failure = {text(Reason::kNameTooLong)};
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
            // Named as the archive names it, "./" and all: compared as the ZIP names them. A link to a name
            // that cannot be in the archive, or that is not, would take its data from outside it.
            const EntryNames::Planned targetName = EntryNames::plan(e.linkTarget, false);
            if (targetName.verdict != EntryNames::Verdict::Kept) {
                out.failure = {text(Reason::kUnsafe)};
                return out;
            }
            const QByteArray& wanted = targetName.name;
            const auto written = fileAt.constFind(wanted);
            if (written != fileAt.cend() && !z.password) {
                copyOf = *written;
                z.kind = Zip::Kind::File;
                z.size = out.expected.at(size_t(copyOf)).size;
                break;
            }
            again = job.open();
            SourceEntry target;
            bool found = false;
            while (!found && again->next(target))
                found = target.type == SourceEntry::Type::File && EntryNames::plan(target.name, false).name == wanted;
            if (!found) {
                out.failure = again->failure().failed() ? again->failure() : Failure(text(Reason::kUnsafe));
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
            // The source's CRC, checked as the data passes, is the ZIP's: the read-back tests against it.
            z.crc32 = e.crc32;
            break;
        }
        if (z.kind != Zip::Kind::Symlink)
            links.addEntry(planned.name);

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
        const qsizetype index = qsizetype(out.expected.size());
        if (!(copyOf >= 0 ? writer.addCopy(z, copyOf) : writer.add(z, reader)))
            break;
        out.expected.push_back({RawNames::decode(folder ? planned.name.chopped(1) : planned.name), z.kind, z.size, 0,
                                z.permissions, z.modified,
                                z.kind == Zip::Kind::File ? z.password.value_or(QByteArray()) : QByteArray()});
        if (z.kind == Zip::Kind::File && !z.password)
            fileAt.insert(planned.name, index);
        else
            fileAt.remove(folder ? planned.name.chopped(1) : planned.name);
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
    for (qsizetype i = 0; i < written.written.size() && i < qsizetype(out.expected.size()); ++i) {
        out.expected[size_t(i)].crc = written.written.at(i).crc32;
        out.expected[size_t(i)].deflated = written.written.at(i).deflated;
    }
    out.unsafe = links.firstUnsafe();
    return out;
}

} // namespace

Streamed streamEntries(const Job& job, const Staging& staging, const QString& zipPath,
                       const std::function<void(double)>& progress)
{
    Streamed streamed;
    QObject here; // what the streaming thread posts to; what this thread did not run dies with it
    const std::function<void(double)> post = [&here, &progress](double share) {
        QMetaObject::invokeMethod(&here, [&progress, share] { progress(share); }, Qt::QueuedConnection);
    };
    offThread([&] { streamed = streamHere(job, staging, zipPath, progress ? post : nullptr); });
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
