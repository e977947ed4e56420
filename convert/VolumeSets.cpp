#include "VolumeSets.h"

#include "ArchiveListing.h"
#include "Convert.h"
#include "JobList.h"
#include "SevenZipDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VolumeSets {

namespace {

// Enough for a set that the naming can still count; a set's last volume ends the walk long before.
constexpr int kMaxVolumes = 1000000;
// How far past a missing volume later ones are looked for.
constexpr int kStrandedWalk = 1000;

const QByteArray kRar4Marker("Rar!\x1a\x07\x00", 7);
const QByteArray kRar5Marker("Rar!\x1a\x07\x01\x00", 8);

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads the variable-length integers of RAR 5.0 headers.
class VintReader
{
public:
    explicit VintReader(const QByteArray& bytes, qsizetype at) : m_bytes(bytes), m_at(at) {}

    std::optional<quint64> next()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && m_at < m_bytes.size(); shift += 7) {
            const auto byte = quint8(m_bytes.at(m_at++));
            value |= quint64(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
        return std::nullopt;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at;
};

Header rar5Header(const QByteArray& bytes)
{
    Header h;
    h.format = Header::Format::Rar5;
    VintReader r(bytes, kRar5Marker.size() + 4); // the header CRC first
    const auto size = r.next();
    const auto type = r.next();
    const auto flags = r.next();
    if (!size || !type || !flags)
        return h;
    if (*type == 4) { // archive encryption: the main header is hidden
        h.hiddenHeaders = true;
        return h;
    }
    if (*type != 1)
        return h;
    if ((*flags & 0x0001) && !r.next()) // extra area size
        return h;
    if ((*flags & 0x0002) && !r.next()) // data size
        return h;
    const auto archiveFlags = r.next();
    if (!archiveFlags)
        return h;
    h.volume = *archiveFlags & 0x0001;
    h.number = 0;
    if (*archiveFlags & 0x0002) { // the volume number, written in every volume but the first
        const auto number = r.next();
        if (!number)
            return h;
        h.number = qint64(*number);
    }
    h.position = h.number == 0 ? Header::Position::First : Header::Position::Later;
    return h;
}

Header rar4Header(const QByteArray& bytes)
{
    Header h;
    h.format = Header::Format::Rar4;
    const qsizetype at = kRar4Marker.size();
    if (bytes.size() < at + 7 || quint8(bytes.at(at + 2)) != 0x73)
        return h;
    const quint16 flags = quint8(bytes.at(at + 3)) | quint16(quint8(bytes.at(at + 4))) << 8;
    h.volume = flags & 0x0001;
    h.newNaming = flags & 0x0010;
    h.hiddenHeaders = flags & 0x0080;
    // The first-volume flag came with RAR 3.0, as did the new naming: a volume of that naming without it comes
    // later. Volumes of RAR 2.x say nothing about their place.
    if (flags & 0x0100) {
        h.position = Header::Position::First;
        h.number = 0;
    } else if (h.newNaming) {
        h.position = Header::Position::Later;
    }
    return h;
}

bool sameFile(const QString& a, const QString& b)
{
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                       std::filesystem::path(QFile::encodeName(b).toStdString()), error);
}

bool hasSuffix(const QString& fileName, const char* suffix)
{
    return fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Counting from digits "from" reaches "to": same width and a higher number, or wider after a carry.
bool countsUpTo(const QString& from, const QString& to)
{
    if (to.size() < from.size() || (to.size() > from.size() && to.startsWith(QLatin1Char('0'))))
        return false;
    if (to.size() > from.size())
        return true;
    return from < to; // same width: compares as numbers
}

// What the archiver names a volume after the head's name, in the two ways it counts.
struct LaterName
{
    QString before;  // up to the counter
    QString counter; // the digits, or the letter and two digits of NAME.r00
    QString after;   // ".rar" as the head has it, or nothing
    bool oldStyle = false;
};

QList<LaterName> laterNameForms(const QString& fileName)
{
    QList<LaterName> forms;
    static const QRegularExpression digitsAtEnd(QStringLiteral("^(.*?)([0-9]+)$"));
    QString base = fileName;
    QString after;
    if (hasSuffix(fileName, ".rar")) {
        after = fileName.right(4);
        base.chop(4);
    }
    if (const auto m = digitsAtEnd.match(base); m.hasMatch())
        forms.append({m.captured(1), m.captured(2), after, false});
    static const QRegularExpression oldSuffix(QStringLiteral("^(.*\\.)([^0-9][0-9][0-9])$"));
    if (const auto m = oldSuffix.match(fileName); m.hasMatch())
        forms.append({m.captured(1), m.captured(2), {}, true});
    return forms;
}

} // namespace

Header readHeader(const QString& path)
{
    // Opened without waiting and checked on the open descriptor: a FIFO among the rows, or one put in a
    // volume's place after it was listed, would otherwise block the run until a writer came.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st{};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(128);
        const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(got > 0 ? qsizetype(got) : 0);
    }
    ::close(fd);
    if (bytes.startsWith(kRar5Marker))
        return rar5Header(bytes);
    if (bytes.startsWith(kRar4Marker))
        return rar4Header(bytes);
    return {};
}

NameSequence::NameSequence(const QString& fileName, bool newNaming)
{
    QString base = fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString ext = fileName.mid(dot + 1);
        if (ext.compare(QLatin1String("rar"), Qt::CaseInsensitive) == 0) {
            m_after = fileName.mid(dot);
            base.truncate(dot);
        } else if (ext.compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0) {
            m_after = QStringLiteral(".rar");
            base.truncate(dot);
        } else if (!newNaming && QStringList{QStringLiteral("000"), QStringLiteral("001"), QStringLiteral("r00"),
                                             QStringLiteral("r01")}
                                     .contains(ext, Qt::CaseInsensitive)) {
            m_before = fileName.left(dot + 1);
            m_counter = ext;
            return;
        }
    }
    if (newNaming) {
        qsizetype digits = base.size();
        while (digits > 0 && isAsciiDigit(base.at(digits - 1)))
            --digits;
        if (digits != base.size()) {
            m_before = base.left(digits);
            m_counter = base.mid(digits);
            return;
        }
    }
    // NAME.rar, NAME.r00, NAME.r01, ..., NAME.r99, NAME.s00, ...
    m_after.clear();
    m_before = base + QLatin1Char('.');
    m_counter = QStringLiteral("r00");
    m_countFirst = false;
}

QString NameSequence::next()
{
    if (m_countFirst) {
        if (m_counter.isEmpty())
            return {};
        for (qsizetype i = m_counter.size() - 1;; --i) {
            const QChar c = m_counter.at(i);
            if (c != QLatin1Char('9')) {
                m_counter[i] = QChar(c.unicode() + 1);
                break;
            }
            m_counter[i] = QLatin1Char('0');
            if (i == 0) {
                m_counter.prepend(QLatin1Char('1'));
                break;
            }
        }
    }
    m_countFirst = true;
    return m_before + m_counter + m_after;
}

QString laterVolumeOf(const QString& setRowFileName)
{
    return QLatin1String(kLaterVolume) + QStringLiteral(": see ") + setRowFileName;
}

QString cleanPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

Lister archiverLister(const QString& archiver, const QString& workFolder)
{
    return [archiver, workFolder](const QString& archive) {
        ListOutput out;
        if (archiver.isEmpty())
            return out;
        // Only the archive's own properties matter here; an archive of many entries is not held whole.
        Convert::ListingReader reader(Convert::ListingReader::Keep::ArchiveOnly);
        const Shell32::ChildResult run = SevenZip::list(archiver, workFolder, archive, reader);
        out.exitCode = run.started() ? run.exitCode : -1;
        reader.finish();
        out.text = reader.messages();
        return out;
    };
}

Finder::Finder(Lister lister) : m_lister(std::move(lister)) {}

Header Finder::headerOf(const QString& path)
{
    auto it = m_headers.find(path);
    if (it == m_headers.end())
        it = m_headers.insert(path, readHeader(path));
    return *it;
}

QString Finder::pathOfRow(const JobList& jobs, int row)
{
    auto it = m_rowPaths.find(row);
    if (it == m_rowPaths.end())
        it = m_rowPaths.insert(row, cleanPath(jobs.text(row)));
    return *it;
}

QStringList Finder::namesIn(const QString& folder)
{
    auto it = m_folders.find(folder);
    if (it == m_folders.end())
        it = m_folders.insert(folder, QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System));
    return *it;
}

Convert::Listing Finder::listingOf(const QString& path)
{
    auto it = m_listings.find(path);
    if (it == m_listings.end()) {
        Convert::Listing listing;
        // The archiver would wait on a FIFO for a writer.
        if (m_lister && QFileInfo(path).isFile()) {
            const ListOutput out = m_lister(path);
            if (out.exitCode >= 0)
                listing = Convert::parseListing(out.text);
        }
        it = m_listings.insert(path, listing);
    }
    return *it;
}

bool Finder::isHead(const QString& path)
{
    const Header h = headerOf(path);
    if (!h.volume)
        return false;
    if (h.position != Header::Position::Unknown)
        return h.position == Header::Position::First;
    // RAR 2.x: the first volume is NAME.rar; the archiver tells where it started when it can.
    if (h.newNaming || !(hasSuffix(path, ".rar") || hasSuffix(path, ".exe")))
        return false;
    return listingOf(path).volumeIndex <= 0;
}

int Finder::setOfHead(const QString& head)
{
    if (const auto it = m_setOfHead.constFind(head); it != m_setOfHead.cend())
        return *it;
    // The same first volume named another way (another letter case, a linked folder) is the same set.
    for (int s = 0; s < m_sets.size(); ++s) {
        if (QFileInfo(m_sets[s].head).fileName().compare(QFileInfo(head).fileName(), Qt::CaseInsensitive) == 0 &&
            sameFile(m_sets[s].head, head)) {
            m_setOfHead.insert(head, s);
            return s;
        }
    }

    const Header first = headerOf(head);
    const Convert::Listing listing = listingOf(head);
    const bool listed = listing.volumes > 0;
    Set set;
    set.head = head;
    set.volumes.append(head);
    // The archiver opens NAME's volumes by counting up their names; each must say it is the next one.
    const QString folder = QFileInfo(head).path() + QLatin1Char('/');
    NameSequence names(QFileInfo(head).fileName(), first.newNaming);
    const int limit = listed ? listing.volumes : kMaxVolumes;
    const auto follows = [&](const Header& h, int k) {
        return h.format == first.format && h.volume && h.position != Header::Position::First &&
               (h.number < 0 || h.number == k);
    };
    const QStringList onDisk = namesIn(folder);
    QString gap; // the first name the walk did not find on disk
    int k = 1;
    for (; k < limit; ++k) {
        const QString name = names.next();
        if (name.isEmpty())
            break;
        const QString path = folder + name;
        if (!follows(headerOf(path), k)) {
            if (!onDisk.contains(name))
                gap = name;
            break;
        }
        set.volumes.append(path);
    }
    // The archiver counts only the volumes it opened: the one it looked for next is the one missing.
    if (gap.isEmpty() && k == limit && !listing.missingVolume.isEmpty() && names.next() == listing.missingVolume)
        gap = listing.missingVolume;
    set.complete = listing.missingVolume.isEmpty() && (!listed || set.volumes.size() == listing.volumes);
    if (!set.complete)
        set.missing = !listing.missingVolume.isEmpty() ? listing.missingVolume : gap;
    // Volumes past the missing one still belong to the set, though it cannot reach them.
    if (!set.complete && !gap.isEmpty()) {
        const QSet<QString> present(onDisk.cbegin(), onDisk.cend());
        for (int step = 0; ++k < kMaxVolumes && step < kStrandedWalk; ++step) {
            const QString name = names.next();
            if (name.isEmpty())
                break;
            if (!present.contains(name))
                continue;
            if (!follows(headerOf(folder + name), k))
                break;
            set.stranded.insert(k, folder + name);
        }
    }
    for (int k = 0; k < set.volumes.size(); ++k) {
        set.index.insert(set.volumes.at(k), k);
        set.foldedNames.insert(QFileInfo(set.volumes.at(k)).fileName().toCaseFolded(), k);
    }
    for (auto it = set.stranded.cbegin(); it != set.stranded.cend(); ++it) {
        set.index.insert(it.value(), it.key());
        set.foldedNames.insert(QFileInfo(it.value()).fileName().toCaseFolded(), it.key());
    }
    m_sets.append(set);
    const int s = int(m_sets.size()) - 1;
    m_setOfHead.insert(head, s);
    return s;
}

int Finder::volumeIndex(const Set& set, const QString& path) const
{
    if (const auto it = set.index.constFind(path); it != set.index.cend())
        return *it;
    // Another spelling counts only where it reaches the same file: a folder named through a link, or a file
    // system that ignores letter case.
    for (int k : set.foldedNames.values(QFileInfo(path).fileName().toCaseFolded())) {
        if (sameFile(k < set.volumes.size() ? set.volumes.at(k) : set.stranded.value(k), path))
            return k;
    }
    return -1;
}

int Finder::setOfLaterVolume(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.path() + QLatin1Char('/');
    const QString fileName = info.fileName();
    const QList<LaterName> forms = laterNameForms(fileName);
    const auto couldCountTo = [&](const QString& candidate, Qt::CaseSensitivity cs) {
        return std::any_of(forms.cbegin(), forms.cend(), [&](const LaterName& form) {
            if (!candidate.startsWith(form.before, cs))
                return false;
            const QString rest = candidate.mid(form.before.size());
            if (form.oldStyle)
                return rest.compare(QLatin1String("rar"), Qt::CaseInsensitive) == 0;
            if (!rest.endsWith(form.after, cs))
                return false;
            const QString digits = rest.chopped(form.after.size());
            return !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), isAsciiDigit) &&
                   countsUpTo(digits, form.counter);
        });
    };
    // First volumes whose names the archiver counts up to this one; names in another letter case only when no
    // exact one has it.
    QSet<QString> tried;
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const QString& candidate : namesIn(folder)) {
            if (candidate == fileName || tried.contains(candidate) || !couldCountTo(candidate, cs))
                continue;
            tried.insert(candidate);
            const QString head = folder + candidate;
            if (!isHead(head))
                continue;
            const int s = setOfHead(head);
            if (volumeIndex(m_sets[s], path) > 0)
                return s;
        }
    }
    return -1;
}

void Finder::findRows(Set& set, int s, const JobList& jobs, int count)
{
    for (int row = 1; row <= count; ++row) {
        if (m_rowSet.contains(row))
            continue;
        const int k = volumeIndex(set, pathOfRow(jobs, row));
        if (k < 0)
            continue;
        set.rows.insert(row, k);
        m_rowSet.insert(row, s);
    }
    set.rowsKnown = true;
}

Plan Finder::gather(const JobList& jobs, int position, int count)
{
    Plan plan;
    int s = m_rowSet.value(position, -1);
    if (s < 0) {
        const QString path = pathOfRow(jobs, position);
        if (!headerOf(path).volume)
            return plan;
        for (int known = 0; known < m_sets.size() && s < 0; ++known) {
            if (volumeIndex(m_sets[known], path) >= 0)
                s = known;
        }
        if (s < 0)
            s = isHead(path) ? setOfHead(path) : setOfLaterVolume(path);
        if (s < 0) {
            plan.members.append(position); // a later volume without its first
            return plan;
        }
    }
    Set& set = m_sets[s];
    if (!set.rowsKnown)
        findRows(set, s, jobs, count);
    if (!set.rows.contains(position))
        return plan; // not reached: every row a set takes is in its rows
    plan.members = set.rows.keys();
    std::sort(plan.members.begin(), plan.members.end());
    for (int row : plan.members) {
        if (set.rows.value(row) == 0) {
            plan.headRow = row;
            break;
        }
    }
    plan.head = set.head;
    plan.firstVolume = set.rows.value(position) == 0;
    plan.complete = set.complete;
    plan.volumes = set.volumes;
    plan.missing = set.missing;
    return plan;
}

} // namespace VolumeSets
