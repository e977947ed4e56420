#include "SevenZipSource.h"

#include "ChildStream.h"
#include "Convert.h"
#include "Crc32.h"
#include "Lifetime.h"
#include "RarComment.h"
#include "RawNames.h"
#include "SevenZipDialect.h"
#include "Shell32.h"
#include "VolumeSets.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>

namespace Convert {

namespace {

// A link's target is read whole before the entry is given; a longer one is not a link target.
constexpr qint64 kLongestLinkTarget = 64 * 1024;

Failure because(const QString& what, int archiverCode = -1)
{
    return {what, {}, 0, archiverCode};
}

Failure because(const char* reason, int archiverCode = -1)
{
    return because(text(reason), archiverCode);
}

// The file name of the volume of a set that an entry's data starts in, when the listing says.
QString volumeOf(const Listing& listing, const ListedEntry& entry, const QString& firstVolume)
{
    if (!listing.multivolume || listing.volumes <= 1 || entry.volumeIndex < 0)
        return {};
    const QString first = QFileInfo(firstVolume).fileName();
    VolumeSets::NameSequence names(first, VolumeSets::readHeader(firstVolume).newNaming);
    QString name = first;
    for (int k = 0; k < entry.volumeIndex && !name.isEmpty(); ++k)
        name = names.next();
    return name;
}

} // namespace

// A damaged entry named, with the volume it starts in: the one being read unless the archiver named another.
Failure SevenZipSource::placed(Failure failure) const
{
    if (failure.what != QLatin1String(Reason::kDamaged))
        return failure;
    const ListedEntry* entry = nullptr;
    for (const ListedEntry& listed : m_listing.entries) {
        if (!failure.entry.isEmpty() && listed.path == failure.entry) {
            entry = &listed;
            break;
        }
    }
    if (!entry && failure.entry.isEmpty() && m_pass && m_index >= 0 && m_index < m_listing.entries.size())
        entry = &m_listing.entries.at(m_index);
    if (!entry)
        return failure;
    failure.entry = entry->path;
    failure.volume = volumeOf(m_listing, *entry, m_options.archive);
    return failure;
}

// One "x -so" child and the files it gives, under one password.
struct SevenZipSource::Pass
{
    std::optional<QString> password;
    QStringList names; // selected by name; empty: every file
    bool selectAll = true;
    std::unique_ptr<QTemporaryFile> listFile;
    ChildStream stream;
    bool started = false;
};

SevenZipSource::SevenZipSource(Options options) : m_options(std::move(options)) {}

SevenZipSource::~SevenZipSource() = default;

bool SevenZipSource::fail(const Failure& failure)
{
    if (!m_failure.failed()) {
        m_failure = failure;
        if (m_failure.path.isEmpty())
            m_failure.path = m_options.archive;
    }
    for (const std::unique_ptr<Pass>& pass : m_passes)
        pass->stream.stop();
    m_pass = nullptr;
    m_held.clear();
    return false;
}

bool SevenZipSource::saysEmpty() const
{
    return m_listed && SevenZip::saysEmpty(m_listing, m_options.archive);
}

bool SevenZipSource::list()
{
    m_listed = true;
    if (m_options.listing) {
        m_listing = std::move(*m_options.listing);
        m_options.listing.reset();
        return plan();
    }
    ListingReader reader;
    const Shell32::ChildResult run = SevenZip::list(m_options.archiver, m_options.workingDirectory, m_options.archive,
                                                    reader, m_options.headerPassword);
    m_listing = reader.finish();
    const QByteArray messages = SevenZip::withoutPrompt(reader.messages());
    // Started from a later volume: what it holds is a fragment of the set.
    if (run.started() && m_listing.volumeIndex > 0)
        return fail(because(Reason::kMissingVolume, run.exitCode));
    const Failure failure = SevenZip::runFailure(run, messages);
    if (failure.failed())
        return fail(failure);
    return plan();
}

// Names and comments as the archive holds them, where its own headers can be read: the listing's text shows a
// line feed as '_' (RAR and 7z names are read from the format for it), a RAR 5 comment only under 1 MiB, and a RAR 1.5 to 4.x comment not at all.
bool SevenZipSource::readFormatText()
{
    const SevenZip::FormatText zip = SevenZip::takeZipDirectory(m_listing, m_options.archive);
    // Entries the ZIP's directory does not hold are not the ZIP's.
    if (!zip.matches)
        return fail(because(Reason::kDamaged));
    if (zip.namesAsListed)
        m_notes.append(QStringLiteral("a line feed in a name kept as '_'"));
    const SevenZip::FormatText cab = SevenZip::takeCabNames(m_listing, m_options.archive);
    if (cab.namesAsListed)
        m_notes.append(QStringLiteral("a line feed in a name kept as '_'"));
    const bool rar5 = m_listing.type == QLatin1String("Rar5");
    const bool rar = rar5 || m_listing.type == QLatin1String("Rar");
    if (m_options.headerPassword.isEmpty()) {
        const SevenZip::FormatText names = rar5  ? SevenZip::takeRar5Names(m_listing, m_options.archive)
                                           : rar ? SevenZip::takeRar4Names(m_listing, m_options.archive)
                                                 : SevenZip::takeSevenZipNames(m_listing, m_options.archive);
        // Entries the archive's own headers do not hold are not the archive's.
        if (!names.matches)
            return fail(because(Reason::kDamaged));
        if (names.namesAsListed)
            m_notes.append(QStringLiteral("a line feed in a name kept as '_'"));
    }
    if (!rar5 && (m_listing.type != QLatin1String("Rar") || !m_listing.comment.isEmpty()))
        return true;
    const RarComment::Comment comment = RarComment::read(m_options.archive);
    if (comment.kind == RarComment::Comment::Kind::Plain)
        m_listing.comment = comment.text;
    else if (comment.kind == RarComment::Comment::Kind::Unreadable && (!rar5 || m_listing.comment.isEmpty()))
        // A compressed RAR 5 comment the listing shows is kept as shown.
        m_notes.append(QStringLiteral("comment not kept"));
    // Encrypted headers hide whether there is one at all: nothing can be said.
    return true;
}

bool SevenZipSource::plan()
{
    const QList<ListedEntry>& entries = m_listing.entries;
    m_passOf.fill(-1, entries.size());
    // Each path's password (every entry of a path is selected together); no value: any pass will do.
    QHash<QString, std::optional<QString>> keyOf;
    bool excluded = false;
    for (const ListedEntry& e : entries) {
        const SevenZip::Data data = SevenZip::dataOf(m_listing, e);
        excluded = excluded || data == SevenZip::Data::Excluded;
        if (data != SevenZip::Data::Stream)
            continue;
        std::optional<QString> key;
        if (!m_options.headerPassword.isEmpty())
            key = m_options.headerPassword;
        else if (e.encrypted)
            key = m_options.passwordOf.value(e.path, m_options.password);
        auto it = keyOf.find(e.path);
        if (it == keyOf.end()) {
            keyOf.insert(e.path, key);
        } else if (key) {
            if (*it && **it != *key)
                // One name under two passwords cannot be selected by name for either.
                return fail(because(Reason::kWrongPassword));
            *it = key;
        }
    }
    // One pass per password, in the order the passwords are first needed; files that need none go with the first.
    QList<std::optional<QString>> keys;
    for (const ListedEntry& e : entries) {
        const auto it = keyOf.constFind(e.path);
        if (it != keyOf.cend() && *it && !keys.contains(*it))
            keys.append(*it);
    }
    if (keys.isEmpty())
        keys.append(std::nullopt);
    for (const std::optional<QString>& key : std::as_const(keys)) {
        auto pass = std::make_unique<Pass>();
        pass->password = key;
        pass->selectAll = keys.size() == 1 && !excluded;
        m_passes.push_back(std::move(pass));
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto it = keyOf.constFind(entries.at(i).path);
        if (it == keyOf.cend() || SevenZip::dataOf(m_listing, entries.at(i)) != SevenZip::Data::Stream)
            continue;
        const int pass = *it ? int(keys.indexOf(*it)) : 0;
        m_passOf[i] = pass;
        m_passes.at(pass)->names.append(entries.at(i).path);
    }
    return true;
}

bool SevenZipSource::startPass(Pass& pass)
{
    pass.started = true;
    QString listPath;
    if (!pass.selectAll) {
        // The names may be secret (encrypted names): a file only this user reads, gone with the source.
        pass.listFile = m_options.workingDirectory.isEmpty()
                            ? std::make_unique<QTemporaryFile>()
                            : std::make_unique<QTemporaryFile>(SevenZip::listFileTemplate(m_options.workingDirectory));
        if (!SevenZip::writeListFile(*pass.listFile, pass.names))
            return fail({text(Reason::kCannotWriteWork), m_options.workingDirectory, errno});
        listPath = pass.listFile->fileName();
    }
    const bool withPassword = pass.password.has_value();
    if (!pass.stream.start({.program = m_options.archiver,
                            .arguments = SevenZip::streamArguments(m_options.archive, withPassword, listPath),
                            .environment = SevenZip::environment(),
                            .workingDirectory = m_options.workingDirectory,
                            .input = withPassword ? pass.password->toUtf8() + '\n' : QByteArray()})) {
        if (pass.stream.status() == ChildStream::Status::Stopped)
            return fail(because(Reason::kStopped));
        return fail(SevenZip::runFailure(Shell32::notStarted(m_options.archiver, pass.stream.startError()), {}));
    }
    return true;
}

// The pass's output ended early, or the child failed: the archiver's own verdict where it gave one.
bool SevenZipSource::failFromPass(Pass& pass)
{
    if (pass.stream.status() == ChildStream::Status::Stopped || Lifetime::stopRequested())
        return fail(because(Reason::kStopped));
    const int code = pass.stream.finish();
    if (pass.stream.status() == ChildStream::Status::Stopped)
        return fail(because(Reason::kStopped));
    if (code == 0) {
        Failure ended = because(Reason::kDamaged, code);
        ended.fault = QStringLiteral("unexpected end of data");
        return fail(placed(ended));
    }
    return fail(placed(SevenZip::archiverFailure(SevenZip::withoutPrompt(pass.stream.errors()), code)));
}

qint64 SevenZipSource::readStream(char* buffer, qint64 max)
{
    const qint64 want = std::min(max, m_remaining);
    if (want <= 0)
        return 0;
    const qint64 got = m_pass->stream.read(buffer, want);
    if (got <= 0) {
        failFromPass(*m_pass);
        return -1;
    }
    m_crc = crc32(QByteArray::fromRawData(buffer, got), m_crc);
    m_remaining -= got;
    if (m_remaining == 0 && m_expectedCrc && *m_expectedCrc != m_crc) {
        Failure crc = because(Reason::kDamaged);
        crc.fault = QStringLiteral("CRC failed");
        fail(placed(crc));
        return -1;
    }
    return got;
}

qint64 SevenZipSource::read(char* buffer, qint64 max)
{
    if (m_failure.failed())
        return -1;
    if (m_heldAt < m_held.size()) {
        const qint64 n = std::min(max, qint64(m_held.size() - m_heldAt));
        std::copy_n(m_held.constData() + m_heldAt, n, buffer);
        m_heldAt += n;
        return n;
    }
    if (!m_pass)
        return 0;
    return readStream(buffer, max);
}

bool SevenZipSource::skipRest()
{
    m_held.clear();
    m_heldAt = 0;
    if (!m_pass)
        return true;
    QByteArray scratch(64 * 1024, Qt::Uninitialized);
    while (m_remaining > 0) {
        if (readStream(scratch.data(), scratch.size()) < 0)
            return false;
    }
    m_pass = nullptr;
    return true;
}

bool SevenZipSource::endPasses()
{
    char extra = 0;
    for (const std::unique_ptr<Pass>& pass : m_passes) {
        if (!pass->started)
            continue;
        const qint64 more = pass->stream.read(&extra, 1);
        if (more < 0)
            return failFromPass(*pass);
        const int code = pass->stream.finish();
        if (pass->stream.status() == ChildStream::Status::Stopped)
            return fail(because(Reason::kStopped));
        if (code != 0)
            return fail(placed(SevenZip::archiverFailure(SevenZip::withoutPrompt(pass->stream.errors()), code)));
        // More data than the listing accounts for.
        if (more > 0)
            return fail(because(Reason::kDamaged, code));
    }
    m_passes.clear();
    return true;
}

bool SevenZipSource::next(SourceEntry& entry)
{
    if (m_failure.failed())
        return false;
    if (!m_listed) {
        if (!list() || !readFormatText())
            return false;
    }
    if (!skipRest())
        return false;
    while (++m_index < m_listing.entries.size()) {
        const ListedEntry& listed = m_listing.entries.at(m_index);
        const SevenZip::Data data = SevenZip::dataOf(m_listing, listed);
        if (listed.alternateStream)
            continue;
        entry = SevenZip::sourceEntry(listed);
        m_expectedCrc.reset();
        m_crc = 0;
        if (data == SevenZip::Data::LinkTarget) {
            m_held = entry.linkTarget;
            entry.size = m_held.size();
            return true;
        }
        if (data != SevenZip::Data::Stream) {
            entry.size = 0;
            entry.crc32.reset();
            return true;
        }
        Pass& pass = *m_passes.at(m_passOf.at(m_index));
        if (!pass.started && !startPass(pass))
            return false;
        m_pass = &pass;
        m_remaining = listed.size;
        if (SevenZip::crcApplies(m_listing, listed))
            m_expectedCrc = listed.crc;
        // Only a CRC that is the data's own goes on: the writer takes it as the file's.
        entry.crc32 = m_expectedCrc;
        if (entry.type == SourceEntry::Type::Symlink) {
            // The target is the link's data: read now, so that it is known with the metadata.
            if (listed.size > kLongestLinkTarget)
                return fail(because(Reason::kDamaged));
            QByteArray target(listed.size, Qt::Uninitialized);
            qint64 at = 0;
            while (at < target.size()) {
                const qint64 got = readStream(target.data() + at, target.size() - at);
                if (got < 0)
                    return false;
                at += got;
            }
            m_pass = nullptr;
            entry.linkTarget = target;
            m_held = target;
        }
        return true;
    }
    // The end: every child must have ended well, with nothing left over.
    endPasses();
    return false;
}

} // namespace Convert
