#include "SevenZipDialect.h"

#include "ArchiveSignature.h"
#include "CabHeaders.h"
#include "Convert.h"
#include "LibarchiveSource.h"
#include "Rar4Headers.h"
#include "Rar5Headers.h"
#include "RawNames.h"
#include "Shell32.h"
#include "ZipDirectory.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>

namespace SevenZip {

using Convert::ListedEntry;
using Convert::Listing;
using Convert::SourceEntry;
using Convert::Timestamp;

namespace {

// Messages in UTF-8 whatever the console; "*" and "?" in names are plain characters.
const QStringList& commonSwitches()
{
    static const QStringList switches{QStringLiteral("-sccUTF-8"), QStringLiteral("-spd")};
    return switches;
}

// A bare "-p" is the empty password: an encrypted archive fails at once instead of asking.
QStringList passwordSwitch(bool withPassword)
{
    return withPassword ? QStringList{} : QStringList{QStringLiteral("-p")};
}

bool isRar5(const Listing& listing)
{
    return listing.type == QLatin1String("Rar5");
}

std::optional<Timestamp> inLocalTime(const std::optional<Timestamp>& wallClock)
{
    if (!wallClock)
        return std::nullopt;
    const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(wallClock->seconds, QTimeZone::utc());
    const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
    if (!local.isValid())
        return wallClock;
    return Timestamp{local.toSecsSinceEpoch(), wallClock->nanoseconds};
}

} // namespace

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return env;
}

Shell32::ChildResult list(const QString& archiver, const QString& folder, const QString& archive,
                          Convert::ListingReader& reader, const QString& password)
{
    const bool withPassword = !password.isEmpty();
    return Shell32::RunAndWait(archiver, listArguments(archive, withPassword),
                               {.windowStyle = 0,
                                .workingDirectory = folder,
                                .environment = environment(),
                                .input = withPassword ? password.toUtf8() + '\n' : QByteArray(),
                                .onOutput = [&](const QByteArray& bytes) { reader.feed(bytes); }});
}

QStringList listArguments(const QString& archive, bool withPassword)
{
    return QStringList{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-bd")} +
           passwordSwitch(withPassword) + commonSwitches() + QStringList{QStringLiteral("--"), archive};
}

QStringList streamArguments(const QString& archive, bool withPassword, const QString& listFile)
{
    QStringList args{QStringLiteral("x"),     QStringLiteral("-so"),   QStringLiteral("-bso0"),
                     QStringLiteral("-bsp0"), QStringLiteral("-bse2"), QStringLiteral("-bd")};
    args += passwordSwitch(withPassword) + commonSwitches();
    if (!listFile.isEmpty())
        args += QStringList{QStringLiteral("-scsUTF-8"), QStringLiteral("-i@") + listFile};
    return args + QStringList{QStringLiteral("--"), archive};
}

QStringList testArguments(const QString& archive, bool withPassword, const QString& listFile)
{
    QStringList args{QStringLiteral("t"), QStringLiteral("-bd")};
    args += passwordSwitch(withPassword) + commonSwitches();
    if (!listFile.isEmpty())
        args += QStringList{QStringLiteral("-scsUTF-8"), QStringLiteral("-i@") + listFile};
    return args + QStringList{QStringLiteral("--"), archive};
}

QStringList withProgress(QStringList args)
{
    args.removeAll(QStringLiteral("-bd"));
    const qsizetype at = args.indexOf(QStringLiteral("--"));
    args.insert(at, QStringLiteral("-bse1"));
    args.insert(at, QStringLiteral("-bsp2"));
    return args;
}

bool writeListFile(QTemporaryFile& file, const QStringList& names)
{
    // Each name once, in order.
    QByteArray content;
    QSet<QString> seen;
    for (const QString& name : names) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        content += RawNames::encode(name) + '\n';
    }
    return file.open() && file.write(content) == content.size() && file.flush();
}

QString listFileTemplate(const QString& folder)
{
    return folder + QStringLiteral("/names-XXXXXX");
}

bool isListFileName(const QByteArray& name)
{
    return name.size() == 12 && name.startsWith("names-");
}

QByteArray withoutPrompt(QByteArray messages)
{
    return messages.replace("Enter password:", "");
}

QString failureReason(const QByteArray& messages)
{
    using namespace Convert;
    const QString out = QString::fromUtf8(messages);
    const auto has = [&](const char* needle) { return out.contains(QLatin1String(needle), Qt::CaseInsensitive); };
    const auto text = [](const char* reason) { return QString::fromLatin1(reason); };
    if (has("Wrong password") || has("Cannot open encrypted archive") || has("Data Error in encrypted file") ||
        has("Break signaled") || has("Enter password"))
        return text(Reason::kPassword);
    if (has("Dangerous link path"))
        return text(Reason::kUnsafe);
    if (has("Missing volume"))
        return text(Reason::kMissingVolume);
    // A method this archiver lacks (7z with Zstandard, say): the data may well be sound.
    if (has("Unsupported Method"))
        return text(Reason::kUnsupportedMethod);
    if (has("Cannot open the file as archive") || has("Can not open the file as archive") || has("Is not archive"))
        return text(Reason::kNotArchive);
    if (has("No space left") || has("Disk quota") || has("errno=28 ") || has("errno=122 ") || has("errno=27 ") ||
        has("File too large"))
        return text(Reason::kCannotWriteWork);
    if (has("File name too long") || has("errno=36 "))
        return text(Reason::kPathTooLong);
    // A file system that takes UTF-8 names only.
    if (has("Invalid or incomplete multibyte") || has("errno=84 "))
        return text(Reason::kNotUtf8);
    return text(Reason::kDamaged);
}

namespace {

// What the archiver says of an entry whose data it could not give whole.
constexpr const char* kEntryFaults[] = {"CRC Failed",
                                        "Data Error",
                                        "Unsupported Method",
                                        "Unavailable data",
                                        "Unexpected end of data",
                                        "Headers Error",
                                        "There are some data after the end of the payload data"};

// The archiver's name for what is wrong with an entry ("CRC Failed") in the words of the reasons ("CRC failed").
QString faultWords(QString kind)
{
    if (kind.startsWith(QLatin1String("There are some data after the end")))
        return QStringLiteral("data after its end");
    kind = kind.toLower();
    return kind.replace(QLatin1String("crc"), QLatin1String("CRC"));
}

// Where the messages say which entry or volume failed: "ERROR: CRC Failed : NAME", "Missing volume : NAME".
void placeFailure(Failure& failure, const QByteArray& messages)
{
    using namespace Convert;
    const bool damaged = failure.what == QLatin1String(Reason::kDamaged);
    const bool missing = failure.what == QLatin1String(Reason::kMissingVolume);
    for (QString line : QString::fromUtf8(messages).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype at = line.indexOf(QLatin1String(" : "));
        if (at < 0)
            continue;
        const QString name = line.mid(at + 3);
        if (missing && line.left(at).endsWith(QLatin1String("Missing volume"))) {
            failure.volume = name;
            return;
        }
        const QString kind = line.mid(7, at - 7);
        if (damaged && line.startsWith(QLatin1String("ERROR: ")) && !name.isEmpty() &&
            std::any_of(std::begin(kEntryFaults), std::end(kEntryFaults),
                        [&](const char* fault) { return kind == QLatin1String(fault); })) {
            failure.entry = name;
            failure.fault = faultWords(kind);
            return;
        }
    }
}

} // namespace

Failure archiverFailure(const QByteArray& messages, qint32 exitCode)
{
    using namespace Convert;
    Failure failure{failureReason(messages), {}, 0, exitCode};
    placeFailure(failure, messages);
    // The archive's own verdicts need no system's words; any other failure may have come from a system call
    // ("System ERROR:" then "errno=N : words").
    for (const char* verdict :
         {Reason::kPassword, Reason::kUnsafe, Reason::kMissingVolume, Reason::kNotArchive, Reason::kUnsupportedMethod}) {
        if (failure.what == QLatin1String(verdict))
            return failure;
    }
    static const QRegularExpression systemError(QStringLiteral("errno=(\\d+) :"));
    const QRegularExpressionMatch match = systemError.match(QString::fromUtf8(messages));
    if (match.hasMatch())
        failure.systemError = match.captured(1).toInt();
    return failure;
}

Failure runFailure(const Shell32::ChildResult& run, const QByteArray& messages, FailureStep startStep)
{
    using namespace Convert;
    if (run.stopped)
        return {text(Reason::kStopped)};
    if (!run.started()) {
        Failure failure{text(Reason::kNoArchiver), {}, run.startError};
        // A cause the system gave no number for is said in the process layer's words.
        if (run.startError == 0) {
            failure.what += QStringLiteral(": ") + run.startErrorText;
            failure.detail = run.startErrorText;
        }
        failure.step = startStep;
        return failure;
    }
    if (run.exitCode == 0)
        return {};
    return archiverFailure(messages, run.exitCode);
}

QStringList failedEncryptedEntries(const QByteArray& messages, const QStringList& names)
{
    QStringList failed;
    const QString out = QString::fromUtf8(messages);
    for (QString line : out.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // "ERROR: Wrong password : NAME", "ERROR: Data Error in encrypted file. Wrong password? : NAME", ...
        if (!line.startsWith(QLatin1String("ERROR: ")) || !line.contains(QLatin1String("password"), Qt::CaseInsensitive))
            continue;
        const qsizetype at = line.indexOf(QLatin1String(" : "));
        if (at < 0)
            continue;
        const QString name = line.mid(at + 3);
        // Only names the archive really holds count; a message cannot add one.
        if (names.contains(name) && !failed.contains(name))
            failed.append(name);
    }
    return failed;
}

Data dataOf(const Listing& listing, const ListedEntry& entry)
{
    if (entry.folder)
        return Data::None;
    if (entry.alternateStream)
        return Data::Excluded;
    if (entry.hardLink)
        // RAR 5 lists a hard link with its target's size, and "x -so" fails on it ("Data Error").
        return entry.size > 0 ? Data::Excluded : Data::None;
    if (entry.symlink)
        // A RAR 5 link keeps its target in its header; the other formats store it as the link's data.
        return isRar5(listing) ? Data::LinkTarget : Data::Stream;
    if (entry.unixType == 'p' || entry.unixType == 'c' || entry.unixType == 'b' || entry.unixType == 's')
        return entry.size > 0 ? Data::Stream : Data::None;
    return entry.size > 0 ? Data::Stream : Data::None;
}

bool crcApplies(const Listing& listing, const ListedEntry& entry)
{
    // LHA keeps a CRC-16, which the listing shows under the same name.
    if (!entry.crc || listing.type == QLatin1String("Lzh"))
        return false;
    if (isRar5(listing) && *entry.crc == 0 && entry.size > 0 && (entry.symlink || !entry.copyOf.isEmpty()))
        return false;
    return true;
}

bool saysEmpty(const Listing& listing, const QString& archive)
{
    if (!listing.entries.isEmpty())
        return false;
    if (listing.type == QLatin1String("tar"))
        return Convert::LibarchiveSource::isEmptyTar(archive);
    if (listing.type == QLatin1String("Rar") || isRar5(listing))
        return Convert::signatureOf(archive) == Convert::Signature::Rar;
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kZipEnd = 22; // the end record without its comment
    if (listing.type == QLatin1String("zip")) {
        // The end record alone: no disk, no entry, no central directory, then its comment to the file's end.
        const QByteArray end = file.read(kZipEnd);
        return end.size() == kZipEnd && end.startsWith("PK\x05\x06") &&
               std::all_of(end.cbegin() + 4, end.cbegin() + 20, [](char c) { return c == 0; }) &&
               qFromLittleEndian<quint16>(end.constData() + 20) == file.size() - kZipEnd;
    }
    if (listing.type == QLatin1String("Ar"))
        return file.size() == 8 && file.read(8) == "!<arch>\n";
    if (listing.type == QLatin1String("7z")) {
        // The signature header alone, pointing at no header.
        constexpr qint64 kSignatureHeader = 32;
        const QByteArray head = file.read(kSignatureHeader);
        return file.size() == kSignatureHeader && Convert::signatureOf(archive) == Convert::Signature::SevenZip &&
               std::all_of(head.cbegin() + 12, head.cend(), [](char c) { return c == 0; });
    }
    return false;
}

QByteArray asListed(QByteArray text)
{
    return text.replace('\n', '_');
}

FormatText takeZipDirectory(Listing& listing, const QString& archive)
{
    FormatText out;
    if (listing.type != QLatin1String("zip"))
        return out;
    const ZipDirectory::Directory directory = ZipDirectory::read(archive);
    // Without a directory to read (a ZIP over several disks), the listing is all there is.
    if (!directory.read)
        return out;
    if (directory.records.size() != listing.entries.size()) {
        out.matches = false;
        return out;
    }
    listing.comment = directory.comment;
    for (qsizetype i = 0; i < listing.entries.size(); ++i) {
        ListedEntry& e = listing.entries[i];
        const ZipDirectory::Record& r = directory.records.at(i);
        e.comment = r.comment;
        // The archiver shows the Unicode path field's name when there is one that fits.
        const QByteArray listed = RawNames::encode(e.path);
        bool found = false;
        for (QByteArray name : {r.unicodeName, r.name}) {
            // A folder is listed without its trailing '/'.
            if (e.folder && name.endsWith('/'))
                name.chop(1);
            if (!name.isEmpty() && asListed(name) == listed) {
                if (name != listed)
                    e.exactName = name;
                found = true;
                break;
            }
        }
        if (!found && (r.name.contains('\n') || r.unicodeName.contains('\n')))
            out.namesAsListed = true;
    }
    return out;
}

namespace {

// The listing's entries (alternate streams aside) against the format's names in order, each given as the
// forms it may be listed under; a name the listing shows with '_' for a line feed takes the format's bytes.
FormatText takeHeaderNames(Listing& listing, const QList<QList<QByteArray>>& names)
{
    FormatText out;
    const auto holdsLineFeed = [](const QList<QByteArray>& forms) {
        return std::any_of(forms.cbegin(), forms.cend(), [](const QByteArray& n) { return n.contains('\n'); });
    };
    qsizetype next = 0;
    for (ListedEntry& e : listing.entries) {
        if (e.alternateStream)
            continue;
        if (next >= names.size()) {
            out.matches = false;
            return out;
        }
        const QList<QByteArray>& forms = names.at(next++);
        QByteArray listed = RawNames::encode(e.path);
        if (e.backslashSeparators)
            listed.replace('\\', '/');
        const auto form = std::find_if(forms.cbegin(), forms.cend(),
                                       [&](const QByteArray& n) { return asListed(n) == listed; });
        if (form == forms.cend()) {
            // Shown otherwise than this reader knows: the listing's names stand from here on.
            out.namesAsListed = std::any_of(names.cbegin() + next - 1, names.cend(), holdsLineFeed);
            return out;
        }
        if (*form != listed)
            e.exactName = *form;
    }
    out.matches = next == names.size();
    return out;
}

// Only a name listed with '_' may stand for one with a line feed.
bool mayHideLineFeeds(const Listing& listing)
{
    return std::any_of(listing.entries.cbegin(), listing.entries.cend(),
                       [](const ListedEntry& e) { return e.path.contains(QLatin1Char('_')); });
}

} // namespace

FormatText takeRar5Names(Listing& listing, const QString& archive)
{
    QList<QByteArray> names;
    if (!isRar5(listing) || !Rar5Headers::fileNames(archive, names))
        return {};
    QList<QList<QByteArray>> forms;
    for (const QByteArray& name : std::as_const(names))
        forms.append({name});
    return takeHeaderNames(listing, forms);
}

FormatText takeRar4Names(Listing& listing, const QString& archive)
{
    QList<Rar4Headers::Name> names;
    if (listing.type != QLatin1String("Rar") || !mayHideLineFeeds(listing) || !Rar4Headers::fileNames(archive, names))
        return {};
    QList<QList<QByteArray>> forms;
    for (const Rar4Headers::Name& name : std::as_const(names)) {
        // The archiver shows the Unicode form when there is one; RAR separates folders with '\'.
        QList<QByteArray> each;
        if (name.isUnicode)
            each.append(QByteArray(name.unicode).replace('\\', '/'));
        each.append(QByteArray(name.bytes).replace('\\', '/'));
        forms.append(each);
    }
    return takeHeaderNames(listing, forms);
}

FormatText takeSevenZipNames(Listing& listing, const QString& archive)
{
    QList<QByteArray> names;
    if (listing.type != QLatin1String("7z") || !mayHideLineFeeds(listing) ||
        !Convert::LibarchiveSource::sevenZipNames(archive, names))
        return {};
    QList<QList<QByteArray>> forms;
    for (QByteArray name : std::as_const(names)) {
        // A folder is listed without its trailing '/'.
        if (name.endsWith('/'))
            name.chop(1);
        forms.append({name});
    }
    FormatText out = takeHeaderNames(listing, forms);
    // Another reader's view of the entries: one that differs from the listing's is no sign of damage.
    if (!out.matches) {
        out.matches = true;
        out.namesAsListed = std::any_of(names.cbegin(), names.cend(), [](const QByteArray& n) { return n.contains('\n'); });
        for (ListedEntry& e : listing.entries)
            e.exactName.clear();
    }
    return out;
}

FormatText takeCabNames(Listing& listing, const QString& archive)
{
    QList<CabHeaders::Name> names;
    if (listing.type != QLatin1String("Cab") || !CabHeaders::fileNames(archive, names))
        return {};
    FormatText out;
    for (qsizetype i = 0; i < listing.entries.size(); ++i) {
        ListedEntry& e = listing.entries[i];
        const QByteArray listed = RawNames::encode(e.path);
        // The archiver shows every '\\' byte as '/'.
        if (i >= names.size() || asListed(QByteArray(names.at(i).bytes).replace('\\', '/')) != listed) {
            // Shown otherwise than this reader knows: the listing's names stand from here on.
            out.namesAsListed = std::any_of(names.cbegin() + std::min(i, names.size()), names.cend(),
                                            [](const CabHeaders::Name& n) { return n.bytes.contains('\n'); });
            return out;
        }
        const QByteArray exact = withSlashes(names.at(i).bytes);
        if (exact != listed)
            e.exactName = exact;
    }
    return out;
}

QByteArray withSlashes(QByteArray name)
{
    const bool codePage = RawNames::hasRawBytes(RawNames::decode(name));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const quint8 c = quint8(name.at(i));
        // In code page 932 a backslash byte may be the second of a two-byte letter (as in U+30BD, 0x83 0x5C).
        if (codePage && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < name.size())
            ++i;
        else if (c == '\\')
            name[i] = '/';
    }
    return name;
}

SourceEntry sourceEntry(const ListedEntry& entry)
{
    SourceEntry e;
    e.name = entry.exactName.isEmpty() ? RawNames::encode(entry.path) : entry.exactName;
    if (entry.backslashSeparators)
        e.name = withSlashes(e.name);
    if (entry.folder)
        e.type = SourceEntry::Type::Folder;
    else if (entry.symlink)
        e.type = SourceEntry::Type::Symlink;
    else if (entry.hardLink)
        e.type = SourceEntry::Type::HardLink;
    else if (entry.unixType == 'p')
        e.type = SourceEntry::Type::Fifo;
    else if (entry.unixType == 'c')
        e.type = SourceEntry::Type::CharDevice;
    else if (entry.unixType == 'b')
        e.type = SourceEntry::Type::BlockDevice;
    else if (entry.unixType == 's')
        e.type = SourceEntry::Type::Socket;
    e.size = entry.size > 0 ? entry.size : 0;
    e.mode = entry.mode;
    if (entry.zonelessTimes) {
        e.modified = inLocalTime(entry.modified);
        e.accessed = inLocalTime(entry.accessed);
        e.created = inLocalTime(entry.created);
    } else {
        e.modified = entry.modified;
        e.accessed = entry.accessed;
        e.created = entry.created;
    }
    e.comment = entry.comment;
    if (entry.symlink)
        e.linkTarget = RawNames::encode(entry.linkTarget);
    else if (entry.hardLink)
        e.linkTarget = RawNames::encode(entry.copyOf);
    e.crc32 = entry.crc;
    e.encrypted = entry.encrypted;
    return e;
}

} // namespace SevenZip
