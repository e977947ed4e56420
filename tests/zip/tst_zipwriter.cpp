/*
 * Checks the ZIP writer end to end, writing archives either from an on-disk tree (listTree feeding
 * Zip::write) or entry by entry through StreamWriter's add, addCopy and finish. Each archive is
 * then judged three ways: by the writer's own Result, by Python's zipfile view of both the central
 * and the local headers, and by unzip, zipinfo, bsdtar and 7-Zip testing or extracting it.
 * initTestCase builds one mixed source tree that many slots share through writeMixed, which gives
 * every archive a fresh path. Failure slots check the error kind, the blamed entry, the message
 * and that no output file remains. Some slots change process-wide state (TZ, RLIMIT_FSIZE with
 * SIGXFSZ, a tmpfs mount) and put it back with scope guards.
 */
#include "Crc32.h"
#include "TestSupport.h"
#include "TreeListing.h"
#include "ZipTestSupport.h"
#include "ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipTest;

// Declared as metatypes so QTest data columns can hold the writer's level and entry kind directly;
// the readers, streamed and encrypted rows use Level, and the badNames and modes rows use Kind.
Q_DECLARE_METATYPE(Zip::Level)
Q_DECLARE_METATYPE(Zip::Kind)

namespace {

// Shared by every encrypted slot. Its bytes reach the writer through Options::password, while
// 7-Zip and bsdtar get it on their command lines through QString::fromUtf8.
const QByteArray kPassword = "p\xc3\xa4sswort \xe2\x9c\x93";

// Builds the full Unix mode the external attributes should carry: the type bits from the kind,
// plus the item's permission bits. For example, a folder with 0750 gives 0040750 and a file with
// 0644 gives 0100644.
quint32 modeOf(const Item& item)
{
    switch (item.kind) {
    case Zip::Kind::Folder:
        return 0040000 | item.permissions;
    // Links get 0120777 whatever item.permissions holds. entriesFor and streamedEntry give the
    // writer no permissions for a symlink, so this is the mode it must choose by itself.
    case Zip::Kind::Symlink:
        return 0120777;
    case Zip::Kind::File:
        break;
    }
    // Reached for files only; 0100000 is the regular-file type, so permissions 0644 become
    // 0100644.
    return 0100000 | item.permissions;
}

// The mode as ls and zipinfo print it.
QString modeString(quint32 mode)
{
    // The type letter depends only on the S_IFMT bits (0170000). Anything that is neither a folder
    // nor a link prints as '-'.
    QString s = (mode & 0170000) == 0040000   ? QStringLiteral("d")
                : (mode & 0170000) == 0120000 ? QStringLiteral("l")
                                              : QStringLiteral("-");
    // Each of the nine permission bits, from 0400 down to 0001, maps to the letter at its
    // position; for 0100644 the loop yields rw-r--r--. Setuid, setgid and sticky bits do not alter
    // any letter here.
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        s += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return s;
}

// True for an empty name as well. readersAgree uses it to decide which names it looks for as plain
// text in zipinfo's output.
bool isAscii(const QByteArray& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
}

// Lower-case hex of raw bytes, the form every comparison with pythonView uses, so names, comments
// and data compare exactly without any text decoding.
QString hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

// The entries for items whose files lie below root.
QList<Zip::Entry> entriesFor(const QString& root, const QList<Item>& items)
{
    // Gives each kind what the writer needs. Every kind gets a time; all but links get
    // permissions; files get a source path and size; links get a target. Folders carry neither
    // size nor path.
    QList<Zip::Entry> entries;
    for (const Item& item : items) {
        Zip::Entry e;
        e.name = item.name;
        e.kind = item.kind;
        // Only the seconds are given, so the tree's whole-second times are what the archive must
        // record.
        e.modified = {item.mtime};
        if (item.kind != Zip::Kind::Symlink)
            e.permissions = item.permissions;
        if (item.kind == Zip::Kind::File) {
            // An absolute path built from root, unlike listTree's relative sourcePath values,
            // which writeMixed resolves through Options::sourceFolder. Callers of entriesFor pass
            // no sourceFolder.
            e.sourcePath = Zip::localPath(root) + '/' + item.name;
            // The size the writer will hold the file to; readErrors lowers it by one to make the
            // file longer than announced.
            e.size = item.data.size();
        } else if (item.kind == Zip::Kind::Symlink) {
            e.linkTarget = item.data;
        }
        entries.append(e);
    }
    return entries;
}

// What the writer reports about each entry.
QString writtenAgrees(const Zip::Result& r, const QList<Item>& items, bool store, bool encrypted)
{
    // Returns the first disagreement as text, or an empty string when everything agrees, so
    // callers can pass it straight to QVERIFY2. Results must line up one-to-one with the items, in
    // order.
    if (r.written.size() != items.size())
        return QStringLiteral("%1 results for %2 entries").arg(r.written.size()).arg(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        const Zip::Written& w = r.written.at(i);
        const QString name = QString::fromUtf8(item.name);
        const bool file = item.kind == Zip::Kind::File;
        // A folder is summed as empty data, while a link's item.data is its target, so a link's
        // CRC and size are those of the target string.
        const QByteArray data = item.kind == Zip::Kind::Folder ? QByteArray() : item.data;
        if (w.crc32 != crc32(data) || w.size != data.size())
            return QStringLiteral("CRC or size of ") + name;
        // Items marked as not worth deflating, such as noise, must come out stored even at a
        // compressing level, and with Store nothing is deflated.
        if (w.deflated != (item.deflate && !store))
            return QStringLiteral("method of ") + name;
        // Only files are encrypted; folders and links stay plain even when a password is set.
        if (w.encrypted != (encrypted && file))
            return QStringLiteral("encryption of ") + name;
        // A stored entry's packed size is exact: its data, plus 28 bytes when encrypted (for
        // AES-256, 16 of salt, 2 of verifier and 10 of authentication code). Deflated sizes are
        // not predicted.
        if (!w.deflated && w.storedSize != data.size() + (w.encrypted ? 28 : 0))
            return QStringLiteral("stored size of ") + name;
    }
    return {};
}

// Python's zipfile reads back every name, flag, method, CRC, size, mode, time and version, in both
// headers, and every unencrypted entry's data.
QString pythonAgrees(const QString& zip, const QList<Item>& items, bool store, bool encrypted)
{
    // The view holds an entries array whose objects carry the central-directory fields, with the
    // local header's fields nested under 'local'; an 'error' key means zipfile could not read the
    // archive at all.
    const QJsonObject view = pythonView(zip, true);
    if (view.contains(QStringLiteral("error")))
        return QStringLiteral("zipfile: ") + view.value(QStringLiteral("error")).toString();
    // Entries are compared by index, so the archive's order must equal the item order.
    const QJsonArray entries = view.value(QStringLiteral("entries")).toArray();
    if (entries.size() != items.size())
        return QStringLiteral("zipfile lists %1 entries, not %2").arg(entries.size()).arg(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        const QJsonObject e = entries.at(i).toObject();
        const QJsonObject local = e.value(QStringLiteral("local")).toObject();
        const QString name = QString::fromUtf8(item.name);
        // Accessors for numeric and string fields of either header. A missing key gives 0 or an
        // empty string, which then fails the comparison it is used in.
        const auto num = [&](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toInteger(); };
        const auto str = [&](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
        const bool file = item.kind == Zip::Kind::File;
        // Only the files of an encrypted archive are expected to be encrypted, as in
        // writtenAgrees.
        const bool secret = encrypted && file;
        const QByteArray data = item.kind == Zip::Kind::Folder ? QByteArray() : item.data;
        // 8 is Deflate and 0 is Stored. This is the real method, which an AES entry records in its
        // extra field rather than in the method field.
        const qint64 method = item.deflate && !store ? 8 : 0;

        // The name is checked as hex in both headers, so bytes that are not valid UTF-8 must
        // survive unchanged.
        if (str(e, "name") != hex(item.name) || str(local, "name") != hex(item.name))
            return QStringLiteral("name %1 reads as %2").arg(hex(item.name), str(e, "name"));
        // Bit 0x800 marks a UTF-8 name and bit 1 encryption, and the local header must carry
        // exactly the central flags. For example, an encrypted file with a UTF-8 name expects
        // 0x801 in both.
        if (num(e, "flags") != ((item.utf8 ? 0x800 : 0) | (secret ? 1 : 0)) || num(local, "flags") != num(e, "flags"))
            return QStringLiteral("flags of %1: %2").arg(name).arg(num(e, "flags"));
        // System 3 is Unix and 63 is version 6.3, the pair zipinfo prints as '6.3 unx' in
        // readersAgree.
        if (num(e, "system") != 3 || num(e, "madeBy") != 63)
            return QStringLiteral("made by of ") + name;
        // The high half of the external attributes holds modeOf's Unix mode, and the DOS byte must
        // be 0x10 (directory) for folders and 0 otherwise.
        if (num(e, "mode") != modeOf(item) || num(e, "dosAttributes") != (item.kind == Zip::Kind::Folder ? 0x10 : 0))
            return QStringLiteral("mode of %1: %2").arg(name).arg(num(e, "mode"), 0, 8);
        // Compared field by field against the six values dosTime gives for the same seconds.
        const QList<int> date = dosTime(item.mtime);
        const QJsonArray pyDate = e.value(QStringLiteral("date")).toArray();
        for (int k = 0; k < 6; ++k) {
            if (pyDate.at(k).toInt() != date.at(k))
                return QStringLiteral("DOS time of ") + name;
        }
        // The extended timestamp's modification time must appear in both headers and equal the
        // item's whole seconds.
        if (num(e, "ut") != item.mtime || num(local, "ut") != item.mtime)
            return QStringLiteral("UT time of ") + name;
        // The uncompressed size sits in the central header, and under the key usize in the local
        // one; a folder counts as 0 bytes.
        if (num(e, "size") != data.size() || num(local, "usize") != data.size())
            return QStringLiteral("size of ") + name;
        // Packed sizes must agree between the headers, which catches a local header that was not
        // completed after its data. For stored entries the size is predicted exactly, as in
        // writtenAgrees.
        if (num(e, "csize") != num(local, "csize") ||
            (method == 0 && num(e, "csize") != data.size() + (secret ? 28 : 0)))
            return QStringLiteral("stored size of ") + name;
        // Version needed is 51 (5.1) when AES is used and 20 (2.0) otherwise, identical in both
        // headers.
        if (num(e, "needed") != (secret ? 51 : 20) || num(local, "needed") != num(e, "needed"))
            return QStringLiteral("version needed of %1: %2").arg(name).arg(num(e, "needed"));
        // No entry in these archives is large enough to need ZIP64, so any ZIP64 extra counts as a
        // fault.
        if (!str(e, "zip64").isEmpty() || !str(local, "zip64").isEmpty())
            return QStringLiteral("needless ZIP64 extra on ") + name;
        if (secret) {
            // AE-2: the CRC field is 0; vendor version 2, "AE", AES-256, the real method.
            const QString aes =
                QStringLiteral("02004145030%1").arg(method == 8 ? QStringLiteral("800") : QStringLiteral("000"));
            // 99 is the AES method code. With AE-2 the CRC fields are zero, and integrity rests on
            // the authentication code instead.
            if (num(e, "method") != 99 || num(local, "method") != 99 || num(e, "crc") != 0 || num(local, "crc") != 0)
                return QStringLiteral("AES method or CRC of ") + name;
            // The placeholder completes the last field. 800 makes the string end in 030800, the
            // method 0x0008 in little-endian order, and 000 gives 0x0000 for stored data.
            if (str(e, "aes") != aes || str(local, "aes") != aes)
                return QStringLiteral("AES extra of %1: %2").arg(name, str(e, "aes"));
            // zipfile cannot decrypt these entries, so the view must report a read error. An empty
            // one would mean it read the data anyway.
            if (str(e, "readError").isEmpty())
                return QStringLiteral("zipfile read the encrypted ") + name;
            // Method, CRC and data cannot be compared for an encrypted entry, so the rest of the
            // loop is skipped.
            continue;
        }
        // Plain entries must carry no AES extra at all.
        if (!str(e, "aes").isEmpty())
            return QStringLiteral("AES extra on ") + name;
        if (num(e, "method") != method || num(local, "method") != method)
            return QStringLiteral("method of %1: %2").arg(name).arg(num(e, "method"));
        if (num(e, "crc") != crc32(data) || num(local, "crc") != crc32(data))
            return QStringLiteral("CRC of ") + name;
        // Only the first 4096 bytes are compared, so the view's data field must hold that prefix.
        // Folders have no data to compare.
        if (item.kind != Zip::Kind::Folder && str(e, "data") != hex(data.left(4096)))
            return QStringLiteral("data of ") + name;
    }
    return {};
}

// Info-ZIP's unzip and zipinfo, bsdtar and 7-Zip test the archive; 7-Zip's and bsdtar's extractions
// match the source tree (content, links, modes, times).
QString readersAgree(const QString& zip, const QList<Item>& items)
{
    // Each step returns at the first failure, with the tool's output attached. unzip -tq tests
    // every entry's data and CRC, printing little.
    Ran ran = run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip});
    if (ran.exitCode != 0)
        return QStringLiteral("unzip -t: ") + QString::fromUtf8(ran.output);

    ran = run(tool(QStringLiteral("zipinfo")), {zip});
    if (ran.exitCode != 0)
        return QStringLiteral("zipinfo: ") + QString::fromUtf8(ran.output);
    // zipinfo's default listing has one line per entry. Each line begins with the mode string and
    // '6.3 unx' and ends with the name.
    const QStringList lines = QString::fromUtf8(ran.output).split(QLatin1Char('\n'));
    for (const Item& item : items) {
        if (!isAscii(item.name))
            continue;
        // The two spaces belong to zipinfo's column layout. The start and the end must both be
        // found on the same line.
        const QString start = modeString(modeOf(item)) + QStringLiteral("  6.3 unx");
        const QString end = QLatin1Char(' ') + QString::fromUtf8(item.name);
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const QString& l) { return l.startsWith(start) && l.endsWith(end); }))
            return QStringLiteral("zipinfo has no line \"%1 ...%2\"").arg(start, end);
    }

    ran = run(tool(QStringLiteral("bsdtar")), {QStringLiteral("-tf"), zip});
    // bsdtar -t prints one name per line, and the trimmed output must split into exactly as many
    // lines as there are items.
    if (ran.exitCode != 0 || ran.output.trimmed().split('\n').size() != items.size())
        return QStringLiteral("bsdtar -t: ") + QString::fromUtf8(ran.output);
    ScratchDir bsdtarOut;
    // -p keeps permissions, so compareTree can check modes as well as contents, links and times.
    ran = run(tool(QStringLiteral("bsdtar")), {QStringLiteral("-xpf"), zip, QStringLiteral("-C"), bsdtarOut.path()});
    if (ran.exitCode != 0)
        return QStringLiteral("bsdtar -x: ") + QString::fromUtf8(ran.output);
    if (const QString difference = compareTree(bsdtarOut.path(), items); !difference.isEmpty())
        return QStringLiteral("bsdtar's extraction: ") + difference;

    // Both a zero exit code and 7-Zip's 'Everything is Ok' summary are required.
    ran = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    if (ran.exitCode != 0 || !ran.output.contains("Everything is Ok"))
        return QStringLiteral("7-Zip t: ") + QString::fromUtf8(ran.output);
    ScratchDir sevenOut;
    // 7-Zip takes the output folder joined to -o with no space between them.
    ran = run(TestSupport::archiver(), {QStringLiteral("x"), QStringLiteral("-o") + sevenOut.path(), zip});
    if (ran.exitCode != 0)
        return QStringLiteral("7-Zip x: ") + QString::fromUtf8(ran.output);
    if (const QString difference = compareTree(sevenOut.path(), items); !difference.isEmpty())
        return QStringLiteral("7-Zip's extraction: ") + difference;
    return {};
}

// An entry's data given in pieces of at most `piece` bytes, as a pipe gives it.
class Stream
{
public:
    // The data is taken by value. piece caps each read below the caller's max and defaults to 64
    // KiB.
    explicit Stream(QByteArray data, qint64 piece = 65536) : m_data(std::move(data)), m_piece(piece) {}
    Zip::Reader reader()
    {
        // The reader borrows this Stream, so the Stream must outlive every call to it. It never
        // fails, and it returns 0 once all the data is out, which is how the writer sees the end.
        return [this](char* buffer, qint64 max, Zip::ReadFailure*) {
            // Takes the smallest of the caller's room, the piece size and what remains. For
            // example, 20,000 bytes with piece 7777 and ample room come as 7777, 7777 and 4446,
            // then 0.
            const qint64 n = std::min({max, m_piece, m_data.size() - m_at});
            std::memcpy(buffer, m_data.constData() + m_at, size_t(n));
            m_at += n;
            return n;
        };
    }

private:
    QByteArray m_data;
    // m_at counts the bytes handed out so far and only grows; m_piece stays as constructed.
    qint64 m_piece = 0;
    qint64 m_at = 0;
};

// Like entriesFor, but with neither sourcePath nor linkTarget: all data, a link's target included,
// reaches the writer only through the reader.
Zip::Entry streamedEntry(const Item& item)
{
    Zip::Entry e;
    e.name = item.name;
    e.kind = item.kind;
    // A folder announces 0 bytes. Every other kind announces its full data size, which the writer
    // holds the reader to (see streamReadFailures).
    e.size = item.kind == Zip::Kind::Folder ? 0 : item.data.size();
    e.modified = {item.mtime};
    if (item.kind != Zip::Kind::Symlink)
        e.permissions = item.permissions;
    return e;
}

// Streams the items into a new ZIP, each in pieces of an odd size.
Zip::Result streamItems(const QString& zip, const QList<Item>& items, const Zip::Options& options)
{
    // After a failure every further add is refused, so the loop stops at the first false and
    // finish reports the error.
    Zip::StreamWriter writer(zip, options);
    for (const Item& item : items) {
        // Piece sizes from 7777 to 12,776 bytes rarely line up with chunk boundaries; a
        // 1,048,576-byte item, for example, gets 7777 + 3576 = 11,353. The Stream dies at the end
        // of each iteration, so this relies on add having read all it needs before it returns.
        Stream stream(item.data, 7777 + item.data.size() % 5000);
        if (!writer.add(streamedEntry(item), stream.reader()))
            break;
    }
    return writer.finish();
}

// Sizes from empty to several chunks, with files just below, at and just above the whole-file limit.
QList<Item> streamedItems(qint64 limit)
{
    using Zip::Kind;
    // Even steps of two seconds keep every time exact in the DOS format, which has two-second
    // resolution.
    const qint64 t = 1700000000;
    // Files at limit - 1, limit and limit + 1 straddle the switch between whole-file and chunked
    // packing. The 3 * limit + 5 bytes of text and 2.5 * limit of noise give several chunks, one
    // deflated and one stored.
    return {
        {"empty.txt", Kind::File, {}, 0644, t, false, false},
        {"one.bin", Kind::File, noise(1, 31), 0600, t + 2, false, false},
        {"small.txt", Kind::File, text(1000, 32), 0644, t + 4, false, true},
        {"sizes/", Kind::Folder, {}, 0750, t + 6, false, false},
        {"sizes/below the limit.txt", Kind::File, text(limit - 1, 33), 0644, t + 8, false, true},
        {"sizes/at the limit.txt", Kind::File, text(limit, 34), 0644, t + 10, false, true},
        {"sizes/above the limit.txt", Kind::File, text(limit + 1, 35), 0644, t + 12, false, true},
        {"sizes/chunks.txt", Kind::File, text(3 * limit + 5, 36), 0644, t + 14, false, true},
        {"sizes/chunks.bin", Kind::File, noise(5 * limit / 2, 37), 0644, t + 16, false, false},
        {"sizes/random.bin", Kind::File, noise(300000, 38), 0644, t + 18, false, false},
        {"link", Kind::Symlink, "small.txt", 0777, t + 20, false, false},
    };
}

// A 1 MiB file system on path; false without the privilege to mount one.
bool mountSmallTmpfs(const QString& path)
{
    // size=1m caps the file system at 1 MiB, so writing the mixed tree fills it. Mounting needs
    // privileges, so a failure here only makes the caller skip.
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
}

} // namespace

// All slots share one source tree built in initTestCase; the failure and format slots build their
// own scratch folders and entries.
class TestZipWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listTreeListsLinksAsLinksInByteOrder();
    void listTreeRefusesOtherKinds();
    void readers_data();
    void readers();
    void sameBytesWhateverTheThreads();
    void largeFileAtTheDefaultLimit();
    void zip64ByCount_data();
    void zip64ByCount();
    void badNames_data();
    void badNames();
    void longestName();
    void utf8Flag_data();
    void utf8Flag();
    void times_data();
    void times();
    void timeFields_data();
    void timeFields();
    void encrypted_data();
    void encrypted();
    void tamperedCiphertext_data();
    void tamperedCiphertext();
    void passwordPerFile();
    void neverWritesThroughAnExistingPath_data();
    void neverWritesThroughAnExistingPath();
    void readErrors_data();
    void readErrors();
    void writeErrors_data();
    void writeErrors();
    void cancel_data();
    void cancel();
    void progressOnTheCallingThread();
    void streamed_data();
    void streamed();
    void streamReadFailures_data();
    void streamReadFailures();
    void memoryBounded();
    void modes_data();
    void modes();
    void comments();
    void copies();
    void givenCrcIsTheEntrys_data();
    void givenCrcIsTheEntrys();
    void longComments_data();
    void longComments();

private:
    // Lists the shared tree and writes it with the given options. It returns the archive's path,
    // or an empty string with *result left untouched if listing fails.
    QString writeMixed(const Zip::Options& options, Zip::Result* result);

    // Holds the source tree and every archive writeMixed writes.
    ScratchDir m_dir;
    // m_items describes the tree at m_source in the order that listings and archives must follow;
    // every check indexes it by position.
    QString m_source;
    QList<Item> m_items;
};

void TestZipWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A missing command-line reader skips the whole test case instead of failing it. The archiver
    // is required, though, and a missing one fails the case.
    for (const char* name : {"unzip", "zipinfo", "bsdtar", "python3"}) {
        if (tool(QLatin1String(name)).isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("%1 is not installed (scripts/dev.sh test installs it)").arg(QLatin1String(name))));
    }
    QVERIFY2(QFileInfo(TestSupport::archiver()).isExecutable(), "FQ_TEST_ARCHIVER names no archiver");
    m_source = m_dir.filePath(QStringLiteral("source"));
    QVERIFY(QDir().mkpath(m_source));
    // The tree is written once. No slot may change m_source afterwards, since every check compares
    // against m_items.
    m_items = mixedTree();
    const QString problem = createTree(m_source, m_items);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QString TestZipWriter::writeMixed(const Zip::Options& options, Zip::Result* result)
{
    // Listing happens on each call, so each archive reflects the tree as it is at that moment.
    const Zip::TreeListing listing = Zip::listTree(m_source);
    if (!listing.ok())
        return {};
    // The counter gives each archive its own name (mixed1.zip, mixed2.zip, and so on), because the
    // writer refuses a path that already exists.
    static int count = 0;
    const QString zip = m_dir.filePath(QStringLiteral("mixed%1.zip").arg(++count));
    Zip::Options fromSource = options;
    // listTree's sourcePath values are relative to the folder listed, so the writer is told where
    // that folder is.
    fromSource.sourceFolder = Zip::localPath(m_source);
    *result = Zip::write(zip, listing.entries, fromSource);
    return zip;
}

void TestZipWriter::listTreeListsLinksAsLinksInByteOrder()
{
    QVERIFY(QFile::link(QStringLiteral("docs"), m_dir.filePath(QStringLiteral("docs-link"))));
    // The doubled trailing slash must not change the listing: names and order still equal m_items.
    const Zip::TreeListing listing = Zip::listTree(m_source + QStringLiteral("//"));
    QVERIFY2(listing.ok(), qPrintable(listing.error));
    QCOMPARE(listing.entries.size(), m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        const Zip::Entry& e = listing.entries.at(i);
        QCOMPARE(e.name, item.name);
        QCOMPARE(int(e.kind), int(item.kind));
        QCOMPARE(e.modified, Zip::Time{item.mtime}); // the tree's times are whole seconds
        if (item.kind == Zip::Kind::Symlink) {
            QCOMPARE(e.linkTarget, item.data);
            continue;
        }
        // value_or(0) makes a missing permission compare as 0, which fails unless the item's mode
        // is 0.
        QCOMPARE(e.permissions.value_or(0), item.permissions);
        if (item.kind == Zip::Kind::File) {
            QCOMPARE(e.size, item.data.size());
            QCOMPARE(e.sourcePath, item.name); // relative to the folder listed
        }
    }
}

void TestZipWriter::listTreeRefusesOtherKinds()
{
    ScratchDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The FIFO sits in a subfolder, so the error must name it by its path relative to the folder
    // listed, sub/pipe.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("sub/pipe"))).constData(), 0600) == 0);
    const Zip::TreeListing listing = Zip::listTree(dir.path());
    // One refused kind fails the whole listing, and no partial entries are returned.
    QVERIFY(!listing.ok());
    QVERIFY2(listing.error.contains(QStringLiteral("sub/pipe")), qPrintable(listing.error));
    QVERIFY(listing.entries.isEmpty());
}

void TestZipWriter::readers_data()
{
    QTest::addColumn<Zip::Level>("level");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("budget");
    // The default budget, read from a fresh Options.
    const qint64 normalBudget = Zip::Options().memoryBudget;
    QTest::newRow("store") << Zip::Level::Store << 0 << normalBudget;
    QTest::newRow("fast") << Zip::Level::Fast << 0 << normalBudget;
    QTest::newRow("normal") << Zip::Level::Normal << 0 << normalBudget;
    QTest::newRow("best") << Zip::Level::Best << 0 << normalBudget;
    QTest::newRow("normal, one thread") << Zip::Level::Normal << 1 << normalBudget;
    // A one-byte budget allows only one task at a time, even with three threads.
    QTest::newRow("normal, one task at a time") << Zip::Level::Normal << 3 << qint64(1);
}

void TestZipWriter::readers()
{
    QFETCH(Zip::Level, level);
    QFETCH(int, threads);
    QFETCH(qint64, budget);
    Zip::Options options;
    options.level = level;
    options.threads = threads;
    options.memoryBudget = budget;
    options.wholeFileLimit = 1 << 20; // docs/big.* go through the chunked path
    Zip::Result r;
    const QString zip = writeMixed(options, &r);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    // zipSize must equal the file's real size on disk.
    QCOMPARE(r.zipSize, QFileInfo(zip).size());
    // Store turns deflating off for every entry, which writtenAgrees and pythonAgrees must both
    // expect.
    const bool store = level == Zip::Level::Store;
    QString problem = writtenAgrees(r, m_items, store, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = pythonAgrees(zip, m_items, store, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = readersAgree(zip, m_items);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestZipWriter::sameBytesWhateverTheThreads()
{
    // Stays empty until the first archive is read. Every later archive must match it byte for
    // byte, so neither thread count nor budget may change order, offsets or packed bytes.
    QByteArray first;
    for (const auto& [threads, budget] :
         {std::pair{1, qint64(160) << 20}, std::pair{4, qint64(1)}, std::pair{3, qint64(5) << 20}}) {
        Zip::Options options;
        options.threads = threads;
        options.memoryBudget = budget;
        // With a 1 MiB limit the large files are chunked, so the scheduling of chunks across
        // threads is covered too.
        options.wholeFileLimit = 1 << 20;
        Zip::Result r;
        const QString zip = writeMixed(options, &r);
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The first round only records its bytes, so its compare passes trivially.
        if (first.isEmpty())
            first = bytes;
        QVERIFY2(bytes == first, qPrintable(QStringLiteral("%1 threads, budget %2").arg(threads).arg(budget)));
    }
}

void TestZipWriter::largeFileAtTheDefaultLimit()
{
    ScratchDir dir;
    // big.txt is 12,345 bytes over the default whole-file limit, so it takes the chunked path with
    // no option changed. after.txt follows, to show the next entry is still read back correctly.
    const QList<Item> items = {
        {"big.txt", Zip::Kind::File, text(Zip::Options().wholeFileLimit + 12345, 11), 0644, 1600000000, false, true},
        {"after.txt", Zip::Kind::File, text(5000, 12), 0644, 1600000002, false, true},
    };
    QVERIFY(createTree(dir.path(), items).isEmpty());
    const QString zip = dir.filePath(QStringLiteral("large.zip"));
    // Written with default options, from the absolute source paths entriesFor gives.
    const Zip::Result r = Zip::write(zip, entriesFor(dir.path(), items));
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QString problem = writtenAgrees(r, items, false, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The local header written before the data was completed afterwards, in place.
    problem = pythonAgrees(zip, items, false, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // 7-Zip and unzip both test the data and CRC of the entry whose header was completed late.
    const Ran ran = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    QVERIFY(run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip}).exitCode == 0);
}

void TestZipWriter::zip64ByCount_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("filesPerFolder");
    QTest::addColumn<bool>("zip64");
    QTest::newRow("65,534 entries") << 2 << 32766 << false; // 2 folders + 65,532 files
    // 65,535 entries already need ZIP64, because 0xFFFF in the 16-bit count field is the value
    // that sends readers to the ZIP64 record.
    QTest::newRow("65,535 entries") << 1 << 65534 << true;
    // 70 folders of 1000 files each, plus the 70 folder entries, make 70,070.
    QTest::newRow("70,070 entries") << 70 << 1000 << true;
}

void TestZipWriter::zip64ByCount()
{
    QFETCH(int, folders);
    QFETCH(int, filesPerFolder);
    QFETCH(bool, zip64);
    ScratchDir dir;
    const QString source = dir.filePath(QStringLiteral("one.txt"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one small file listed many times\n");
    }
    // Every file entry reads the same small file, so the tree need not exist.
    QList<Zip::Entry> entries;
    for (int f = 0; f < folders; ++f) {
        Zip::Entry folder;
        // Folder numbers are zero-padded to two digits, for example folder07/.
        folder.name = QStringLiteral("folder%1/").arg(f, 2, 10, QLatin1Char('0')).toUtf8();
        folder.kind = Zip::Kind::Folder;
        folder.modified = {1600000000};
        entries.append(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            Zip::Entry e;
            e.name = folder.name + QByteArray::number(i) + ".txt";
            e.sourcePath = Zip::localPath(source);
            // Each entry announces the real size of the shared file, so every read matches it.
            e.size = QFileInfo(source).size();
            e.modified = {1600000000};
            entries.append(e);
        }
    }
    const QString zip = dir.filePath(QStringLiteral("many.zip"));
    const Zip::Result r = Zip::write(zip, entries);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.written.size(), entries.size());

    // count16 is the entry count in the classic end record; the 64-bit fields come from the ZIP64
    // record when there is one.
    const End end = readEnd(zip);
    QCOMPARE(end.zip64, zip64);
    if (zip64) {
        // With ZIP64 the classic count holds the 0xFFFF sentinel and the real count lives in the
        // ZIP64 record; the offset appears in both records.
        QCOMPARE(end.count16, quint64(0xFFFF));
        QCOMPARE(end.count64, quint64(entries.size()));
        QCOMPARE(end.centralOffset64, end.centralOffset32); // the offset itself fits
    } else {
        QCOMPARE(end.count16, quint64(entries.size()));
    }
    QString error;
    // Names must come back in the order written, byte for byte.
    const QList<QByteArray> names = pythonNames(zip, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(names.size(), entries.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(names.at(i), entries.at(i).name);
    Ran ran = run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    ran = run(tool(QStringLiteral("zipinfo")), {QStringLiteral("-t"), zip});
    // zipinfo -t prints only the totals line, which begins with the entry count followed by '
    // files'.
    QVERIFY2(ran.exitCode == 0 && ran.output.startsWith(QByteArray::number(entries.size()) + " files"),
             ran.output.constData());
    ran = run(tool(QStringLiteral("bsdtar")), {QStringLiteral("-tf"), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    // bsdtar's listing has one line per entry.
    QCOMPARE(ran.output.count('\n'), entries.size());
    ran = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Everything is Ok"), ran.output.constData());
}

void TestZipWriter::badNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Zip::Kind>("kind");
    QTest::newRow("empty") << QByteArray() << Zip::Kind::File;
    // Names that could reach outside the extraction folder: '..' parts, even after a normal part,
    // and absolute paths.
    QTest::newRow("parent") << QByteArray("../escape.txt") << Zip::Kind::File;
    QTest::newRow("parent inside") << QByteArray("a/../../escape.txt") << Zip::Kind::File;
    QTest::newRow("parent folder") << QByteArray("a/../") << Zip::Kind::Folder;
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << Zip::Kind::File;
    // Backslashes, empty parts and '.' parts are refused as well, not normalised.
    QTest::newRow("backslash") << QByteArray("a\\b.txt") << Zip::Kind::File;
    QTest::newRow("empty part") << QByteArray("a//b.txt") << Zip::Kind::File;
    QTest::newRow("dot part") << QByteArray("./b.txt") << Zip::Kind::File;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << Zip::Kind::File;
    // The trailing slash must match the kind: only folders end in '/'.
    QTest::newRow("folder without slash") << QByteArray("folder") << Zip::Kind::Folder;
    QTest::newRow("file with slash") << QByteArray("file/") << Zip::Kind::File;
    QTest::newRow("link with slash") << QByteArray("link/") << Zip::Kind::Symlink;
    // A name of 65,536 bytes overflows the 16-bit name length field, one byte past longestName's
    // 0xFFFF.
    QTest::newRow("65,536 bytes") << QByteArray(65536, 'n') << Zip::Kind::Symlink;
}

void TestZipWriter::badNames()
{
    QFETCH(QByteArray, name);
    QFETCH(Zip::Kind, kind);
    // A valid first entry makes the bad one index 1, so failedEntry must point past the entry that
    // was fine.
    QList<Zip::Entry> entries(2);
    entries[0].name = "fine/";
    entries[0].kind = Zip::Kind::Folder;
    entries[1].name = name;
    entries[1].kind = kind;
    // A link target and a real source file are both set, so whatever kind the row gives, the name
    // is the only thing wrong.
    entries[1].linkTarget = "fine";
    entries[1].sourcePath = Zip::localPath(m_source) + "/empty.txt";
    const QString zip = m_dir.filePath(QStringLiteral("bad.zip"));
    const Zip::Result r = Zip::write(zip, entries);
    QCOMPARE(int(r.error), int(Zip::Error::Entry));
    QCOMPARE(r.failedEntry, 1);
    // A refused entry leaves no archive behind.
    QVERIFY(!QFileInfo::exists(zip));
}

void TestZipWriter::longestName()
{
    Zip::Entry link;
    // 0xFFFF bytes, the most the name length field holds. A link needs no source file.
    link.name = QByteArray(0xFFFF, 'n');
    link.kind = Zip::Kind::Symlink;
    link.linkTarget = "target";
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("long.zip"));
    const Zip::Result r = Zip::write(zip, {link});
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    const QJsonObject view = pythonView(zip, true);
    // The name must read back whole, not shortened.
    QCOMPARE(view.value(QStringLiteral("entries")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
             hex(link.name));
    QVERIFY(run(TestSupport::archiver(), {QStringLiteral("t"), zip}).exitCode == 0);
}

void TestZipWriter::utf8Flag_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("flag");
    // Plain ASCII needs no flag; only valid UTF-8 with bytes above 0x7F sets bit 0x800.
    QTest::newRow("ASCII") << QByteArray("plain name") << false;
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << true;
    QTest::newRow("UTF-8, four bytes") << QByteArray("smile \xf0\x9f\x98\x80") << true;
    // A lone high byte followed by nothing is not valid UTF-8, so the name is kept as bytes with
    // no flag.
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << false;
    // Overlong forms, stray continuation bytes and encoded surrogates are not valid UTF-8, so they
    // leave the flag clear even though they are not ASCII.
    QTest::newRow("overlong") << QByteArray("a\xc0\xaf") << false;
    QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
    QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80") << false;
}

void TestZipWriter::utf8Flag()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, flag);
    Zip::Entry folder;
    // A folder needs no data or source, so the name is the only thing that varies.
    folder.name = name + '/';
    folder.kind = Zip::Kind::Folder;
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("names.zip"));
    QVERIFY(Zip::write(zip, {folder}).ok());
    const QJsonObject e = pythonView(zip, false).value(QStringLiteral("entries")).toArray().at(0).toObject();
    QCOMPARE(e.value(QStringLiteral("name")).toString(), hex(folder.name));
    // Bit 0x800 must agree in both headers.
    QCOMPARE(bool(e.value(QStringLiteral("flags")).toInt() & 0x800), flag);
    QCOMPARE(bool(e.value(QStringLiteral("local")).toObject().value(QStringLiteral("flags")).toInt() & 0x800), flag);
}

void TestZipWriter::times_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("nanoseconds");
    QTest::addColumn<bool>("others"); // access and creation times given as well
    QTest::addColumn<bool>("ut");     // within 1970..2038, so the "UT" field is written
    // 86,400 seconds is one day after the epoch, before the DOS range begins in 1980.
    QTest::newRow("1970, before DOS times") << qint64(86400) << 0 << false << true;
    QTest::newRow("1969") << qint64(-86400) << 0 << false << false;
    // -1 seconds plus 999,999,999 nanoseconds is the last nanosecond of 1969.
    QTest::newRow("1969, with a fraction") << qint64(-1) << 999999999 << true << false;
    // -11,644,473,600 seconds is 1601-01-01, the NTFS epoch, whose NTFS value is 0.
    QTest::newRow("1601, the first NTFS time") << qint64(-11644473600) << 0 << false << false;
    QTest::newRow("1500, before it") << qint64(-14800000000) << 0 << false << false;
    QTest::newRow("odd second") << qint64(1700000001) << 0 << false << true;
    QTest::newRow("sub-second, every digit") << qint64(1700000001) << 123456789 << false << true;
    QTest::newRow("access and creation") << qint64(1700000000) << 500000000 << true << true;
    QTest::newRow("2037") << qint64(2145000000) << 0 << false << true;
    // 0x7FFFFFFF is 2038-01-19 03:14:07, the last second a signed 32-bit UT field holds.
    QTest::newRow("the last 32-bit second") << qint64(0x7FFFFFFF) << 999999900 << true << true;
    // 0x80000000 is one second later and no longer fits in the UT field.
    QTest::newRow("2038, beyond 32 bits") << qint64(0x80000000) << 0 << false << false;
    QTest::newRow("2100, beyond 32 bits") << qint64(4102444800) << 0 << false << false;
    QTest::newRow("2108, beyond DOS times") << qint64(4354819200) << 0 << false << false;
    QTest::newRow("9999") << qint64(253402300799) << 100 << true << false;
}

// The DOS time, the extended timestamp where it fits and the NTFS times, as Python's zipfile (with a parser
// of the NTFS field) and 7-Zip read them back.
void TestZipWriter::times()
{
    QFETCH(qint64, seconds);
    QFETCH(int, nanoseconds);
    QFETCH(bool, others);
    QFETCH(bool, ut);
    Zip::Entry file;
    file.name = "when.txt";
    file.size = 4;
    // The second member of Zip::Time takes the nanoseconds.
    file.modified = {seconds, quint32(nanoseconds)};
    if (others) {
        // The access time is an hour later plus a quarter second, and the creation time is 400
        // days earlier, so all three NTFS values differ.
        file.accessed = Zip::Time{seconds + 3600, 250000000};
        file.created = Zip::Time{seconds - 400 * 86400, 0};
    }
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("times.zip"));
    // StreamWriter with default options. The 4 bytes come from a Stream, so no file on disk is
    // needed.
    Zip::StreamWriter writer(zip);
    Stream stream("now\n");
    QVERIFY(writer.add(file, stream.reader()));
    const Zip::Result r = writer.finish();
    QVERIFY2(r.ok(), qPrintable(r.errorText));

    // The central entry of the only file, with its local header nested under 'local'.
    const QJsonObject e = pythonView(zip, true).value(QStringLiteral("entries")).toArray().at(0).toObject();
    const QJsonObject local = e.value(QStringLiteral("local")).toObject();
    QCOMPARE(e.value(QStringLiteral("data")).toString(), hex("now\n"));
    QList<int> date;
    for (const QJsonValue& v : e.value(QStringLiteral("date")).toArray())
        date.append(v.toInt());
    // The DOS time must equal dosTime's reading of the same seconds.
    QCOMPARE(date, dosTime(seconds));

    // The extended timestamp: every time that fits in the local header, the modification time alone in the
    // central one, both with the same flags; nothing when the modification time does not fit.
    const auto fits = [](const std::optional<Zip::Time>& t) {
        // A time fits the UT field only within 0 to 0x7FFFFFFF seconds, and a missing time never
        // fits.
        return t && t->seconds >= 0 && t->seconds <= 0x7FFFFFFF;
    };
    QJsonArray centralUt;
    QJsonArray localUt;
    if (ut) {
        // For the last 32-bit second, the access time (0x7FFFFFFF + 3600) does not fit but the
        // creation time (2,112,923,647) does. The flags are then 1|4 = 5, the central field is {5,
        // 2147483647}, and the local one adds 2112923647.
        const int flags = 1 | (fits(file.accessed) ? 2 : 0) | (fits(file.created) ? 4 : 0);
        centralUt = {flags, seconds};
        localUt = centralUt;
        if (fits(file.accessed))
            localUt.append(file.accessed->seconds);
        if (fits(file.created))
            localUt.append(file.created->seconds);
    }
    QCOMPARE(e.value(QStringLiteral("utFields")).toArray(), centralUt);
    QCOMPARE(local.value(QStringLiteral("utFields")).toArray(), localUt);
    // Without a UT field the view must give an explicit JSON null rather than a missing key; with
    // one, it gives an array.
    QCOMPARE(e.value(QStringLiteral("utFields")).isNull(), !ut);

    // NTFS: 100 ns since 1601 in UTC, any year; all three times, the modification time standing in for those
    // not given. Only where it adds a time or a precision to the DOS time and the extended timestamp.
    const bool ntfsWritten = others || !ut || nanoseconds >= 100;
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    const auto ntfs = [&](const Zip::Time& t) {
        // The seconds from 1601 to this time; dates before 1601 come out negative and are written
        // as 0.
        const qint64 since = epoch.secsTo(QDateTime::fromSecsSinceEpoch(t.seconds, Qt::UTC));
        // For example, 1,700,000,000 s with 500,000,000 ns is 13,344,473,600 s since 1601; times
        // 10^7 plus 5,000,000, that gives 133444736005000000.
        return since < 0 ? QStringLiteral("0") : QString::number(quint64(since) * 10000000 + t.nanoseconds / 100);
    };
    // A missing access or creation time takes the modification time, so all three slots are always
    // compared.
    const QJsonArray times = {ntfs(file.modified), ntfs(file.accessed.value_or(file.modified)),
                              ntfs(file.created.value_or(file.modified))};
    QCOMPARE(e.value(QStringLiteral("ntfs")).toArray(), ntfsWritten ? times : QJsonArray());
    QCOMPARE(local.value(QStringLiteral("ntfs")).toArray(), ntfsWritten ? times : QJsonArray());

    if (seconds <= -11644473600)
        return; // 7-Zip takes the earliest NTFS time for none
    // 7-Zip prints them in local time, to seven decimals from the NTFS field, in whole seconds from the "UT" one.
    const std::optional<QByteArray> zone =
        qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
    // The child process inherits TZ=UTC, so its local-time listing matches the UTC strings built
    // below. The caller's TZ, or its absence, is restored before any check can return early.
    qputenv("TZ", "UTC");
    const Ran ran = run(TestSupport::archiver(), {QStringLiteral("l"), QStringLiteral("-slt"), zip});
    if (zone)
        qputenv("TZ", *zone);
    else
        qunsetenv("TZ");
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    // Seven decimals, the NTFS count of 100 ns, appear only when the NTFS field exists;
    // 123,456,789 ns, for example, shows as .1234567. Otherwise the time is shown in whole
    // seconds.
    const auto shown = [&](const Zip::Time& t) {
        return QDateTime::fromSecsSinceEpoch(t.seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
               (ntfsWritten ? QStringLiteral(".%1").arg(t.nanoseconds / 100, 7, 10, QLatin1Char('0')) : QString());
    };
    const QString listing = QString::fromUtf8(ran.output);
    QVERIFY2(listing.contains(QStringLiteral("Modified = ") + shown(file.modified)), qPrintable(listing));
    // Access and creation times are listed only when they were given.
    if (others) {
        QVERIFY2(listing.contains(QStringLiteral("Accessed = ") + shown(*file.accessed)), qPrintable(listing));
        QVERIFY2(listing.contains(QStringLiteral("Created = ") + shown(*file.created)), qPrintable(listing));
    }
}

void TestZipWriter::timeFields_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("nanoseconds");
    QTest::addColumn<bool>("others");     // an access time an hour later and a creation time, 1600000000
    QTest::addColumn<QList<int>>("tags"); // the extra fields of both headers
    // 7-Zip's listing in UTC: Modified, Accessed, Created.
    QTest::addColumn<QStringList>("sevenZip");
    // libarchive, seekable and streaming alike: modification seconds, access and change time (0: none).
    QTest::addColumn<QList<qint64>>("libarchive");

    // Extra-field tags as the view lists them: 0x5455 is the extended timestamp ('UT') and 0x000a
    // the NTFS field; with both, NTFS comes first.
    const QList<int> ut = {0x5455};
    const QList<int> ntfs = {0x000a};
    const QList<int> both = {0x000a, 0x5455};
    // 1,700,000,000 seconds in UTC.
    const QString at = QStringLiteral("2023-11-14 22:13:20");
    const QString fraction = at + QStringLiteral(".0000000");
    QTest::newRow("whole second, 1970..2038: DOS time and UT")
        << qint64(1700000000) << 0 << false << ut << QStringList{at, {}, {}} << QList<qint64>{1700000000, 0, 0};
    // 99 ns is 0 whole units of 100 ns, so nothing beyond the second remains and no NTFS field is
    // written.
    QTest::newRow("below 100 ns, which NTFS cannot hold either")
        << qint64(1700000000) << 99 << false << ut << QStringList{at, {}, {}} << QList<qint64>{1700000000, 0, 0};
    QTest::newRow("the last 32-bit second")
        << qint64(0x7FFFFFFF) << 0 << false << ut << QStringList{QStringLiteral("2038-01-19 03:14:07"), {}, {}}
        << QList<qint64>{0x7FFFFFFF, 0, 0};
    const QString half = at + QStringLiteral(".5000000");
    // With no access or creation time given, the NTFS field repeats the modification time, and
    // 7-Zip shows it in all three places.
    QTest::newRow("a fraction of a second: NTFS too")
        << qint64(1700000000) << 500000000 << false << both << QStringList{half, half, half}
        << QList<qint64>{1700000000, 0, 0};
    // libarchive reads no NTFS field: the DOS time, clamped to 1980, read in local time.
    const QString before = QStringLiteral("1969-12-31 00:00:00.0000000");
    // 315,532,800 is 1980-01-01 00:00:00 UTC, the earliest DOS time, and libarchive reports it
    // from the clamped DOS field.
    QTest::newRow("before 1970: NTFS, no UT") << qint64(-86400) << 0 << false << ntfs
                                              << QStringList{before, before, before} << QList<qint64>{315532800, 0, 0};
    const QString after = QStringLiteral("2100-01-01 00:00:00.0000000");
    // 4,102,444,800 is 2100-01-01: beyond the UT field but within the DOS range, so libarchive's
    // reading of the DOS time returns it exactly.
    QTest::newRow("after 2038: NTFS, no UT") << qint64(4102444800) << 0 << false << ntfs
                                             << QStringList{after, after, after} << QList<qint64>{4102444800, 0, 0};
    // The access time 1,700,003,600 and the creation time 1,600,000,000 both fit the UT field.
    // libarchive must report the creation time in its 'changed' slot.
    QTest::newRow("access and creation times: NTFS and UT with all three")
        << qint64(1700000000) << 0 << true << both
        << QStringList{fraction, QStringLiteral("2023-11-14 23:13:20.0000000"),
                       QStringLiteral("2020-09-13 12:26:40.0000000")}
        << QList<qint64>{1700000000, 1700003600, 1600000000};
}

// Which time fields an entry gets for the times its source has, and that 7-Zip and libarchive (reading the
// central directory or, streaming, the local headers alone) read back the same times from them.
void TestZipWriter::timeFields()
{
    QFETCH(qint64, seconds);
    QFETCH(int, nanoseconds);
    QFETCH(bool, others);
    QFETCH(QList<int>, tags);
    QFETCH(QStringList, sevenZip);
    QFETCH(QList<qint64>, libarchive);
    // The DOS time is local time: UTC here, for the writer, 7-Zip and libarchive alike.
    const std::optional<QByteArray> zone =
        qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
    // tzset makes this process's own local-time conversions, the writer's DOS time included,
    // follow the new TZ at once; the child tools inherit it.
    qputenv("TZ", "UTC");
    tzset();
    // The guard restores TZ on every exit, including early returns from a failed QCOMPARE or
    // QVERIFY.
    const auto restore = qScopeGuard([&] {
        if (zone)
            qputenv("TZ", *zone);
        else
            qunsetenv("TZ");
        tzset();
    });

    Zip::Entry file;
    file.name = "when.txt";
    file.size = 4;
    file.modified = {seconds, quint32(nanoseconds)};
    if (others) {
        file.accessed = Zip::Time{seconds + 3600, 0};
        file.created = Zip::Time{1600000000, 0};
    }
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("times.zip"));
    Zip::StreamWriter writer(zip);
    Stream stream("now\n");
    QVERIFY(writer.add(file, stream.reader()));
    const Zip::Result r = writer.finish();
    QVERIFY2(r.ok(), qPrintable(r.errorText));

    const QJsonObject e = pythonView(zip, false).value(QStringLiteral("entries")).toArray().at(0).toObject();
    // Keeps the tags in header order, so both the order of the fields and their presence are
    // checked.
    const auto tagsOf = [](const QJsonObject& header) {
        QList<int> found;
        for (const QJsonValue& v : header.value(QStringLiteral("extraTags")).toArray())
            found.append(v.toInt());
        return found;
    };
    QCOMPARE(tagsOf(e), tags);
    QCOMPARE(tagsOf(e.value(QStringLiteral("local")).toObject()), tags);

    const Ran ran = run(TestSupport::archiver(), {QStringLiteral("l"), QStringLiteral("-slt"), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    const QString listing = QString::fromUtf8(ran.output);
    const QStringList keys = {QStringLiteral("Modified"), QStringLiteral("Accessed"), QStringLiteral("Created")};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // Newlines on both sides make the match cover the whole value, so a missing fraction or an
        // extra suffix fails. An empty expected value requires the key with nothing after ' = '.
        const QString line =
            QLatin1Char('\n') + keys.at(i) + QStringLiteral(" = ") + sevenZip.at(i) + QLatin1Char('\n');
        QVERIFY2(listing.contains(line), qPrintable(keys.at(i) + QStringLiteral(" in:\n") + listing));
    }

    // When streaming, libarchive sees only the local headers, so the local header must yield the
    // same times as the central directory.
    for (const bool streaming : {false, true}) {
        QString error;
        const QList<LibarchiveTimes> read = libarchiveTimes(zip, streaming, &error);
        QVERIFY2(read.size() == 1, qPrintable(error));
        QCOMPARE(read.at(0).name, file.name);
        QCOMPARE((QList<qint64>{read.at(0).modified, read.at(0).accessed, read.at(0).changed}), libarchive);
        // libarchive yields no nanoseconds, even for the half-second row, since it reads no NTFS
        // field.
        QCOMPARE(read.at(0).modifiedNs, 0L);
    }
}

void TestZipWriter::encrypted_data()
{
    QTest::addColumn<Zip::Level>("level");
    QTest::addColumn<qint64>("wholeFileLimit");
    // Rows for chunks above 1 MiB, whole files at the default limit, and stored data, so that
    // encryption is framed on each packing path.
    QTest::newRow("normal, chunked above 1 MiB") << Zip::Level::Normal << qint64(1 << 20);
    QTest::newRow("normal, whole files") << Zip::Level::Normal << Zip::Options().wholeFileLimit;
    QTest::newRow("store") << Zip::Level::Store << qint64(1 << 20);
}

void TestZipWriter::encrypted()
{
    QFETCH(Zip::Level, level);
    QFETCH(qint64, wholeFileLimit);
    Zip::Options options;
    options.level = level;
    options.wholeFileLimit = wholeFileLimit;
    options.password = kPassword;
    Zip::Result r;
    const QString zip = writeMixed(options, &r);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    const bool store = level == Zip::Level::Store;
    QString problem = writtenAgrees(r, m_items, store, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Headers as WinZip's AE-2 has them; zipfile reads links and folders but no file.
    problem = pythonAgrees(zip, m_items, store, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    Ran ran = run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip});
    // The test demands that unzip fails on this archive, since it cannot decrypt the AES entries.
    QVERIFY2(ran.exitCode != 0, ran.output.constData());

    const QString password = QString::fromUtf8(kPassword);
    // With the right password, 7-Zip must test every entry cleanly and extract a tree matching the
    // source, modes and links included.
    ran = run(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-p") + password, zip});
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Everything is Ok"), ran.output.constData());
    ScratchDir sevenOut;
    ran = run(TestSupport::archiver(),
              {QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + sevenOut.path(), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    problem = compareTree(sevenOut.path(), m_items);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // A wrong password must be caught, and 7-Zip must report it as 'Wrong password'.
    ran = run(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-pwrong"), zip});
    QVERIFY2(ran.exitCode != 0 && ran.output.contains("Wrong password"), ran.output.constData());

    ScratchDir bsdtarOut;
    // bsdtar with --passphrase is a second AES reader; -p keeps modes for compareTree.
    ran = run(tool(QStringLiteral("bsdtar")), {QStringLiteral("-xp"), QStringLiteral("--passphrase"), password,
                                               QStringLiteral("-f"), zip, QStringLiteral("-C"), bsdtarOut.path()});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    problem = compareTree(bsdtarOut.path(), m_items);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ScratchDir wrongOut;
    ran = run(tool(QStringLiteral("bsdtar")),
              {QStringLiteral("-x"), QStringLiteral("--passphrase"), QStringLiteral("wrong"), QStringLiteral("-f"), zip,
               QStringLiteral("-C"), wrongOut.path()});
    // A wrong passphrase must make bsdtar fail.
    QVERIFY2(ran.exitCode != 0, ran.output.constData());
}

void TestZipWriter::tamperedCiphertext_data()
{
    QTest::addColumn<QByteArray>("name");
    // A deflated, a stored and a chunked entry, so the authentication code is checked on each
    // path.
    QTest::newRow("deflated") << QByteArray("docs/text.txt");
    QTest::newRow("stored") << QByteArray("docs/random.bin");
    QTest::newRow("chunked") << QByteArray("docs/big.txt");
}

void TestZipWriter::tamperedCiphertext()
{
    QFETCH(QByteArray, name);
    Zip::Options options;
    options.password = kPassword;
    // With a 1 MiB limit, docs/big.txt is packed in chunks.
    options.wholeFileLimit = 1 << 20;
    Zip::Result r;
    const QString zip = writeMixed(options, &r);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    qint64 offset = -1;
    // dataOffset is where the entry's data, starting with the AES salt, begins in the file.
    for (const QJsonValue& v : pythonView(zip, false).value(QStringLiteral("entries")).toArray()) {
        if (v.toObject().value(QStringLiteral("name")).toString() == hex(name))
            offset = v.toObject().value(QStringLiteral("dataOffset")).toInteger();
    }
    QVERIFY(offset > 0);
    // One bit of the ciphertext, past the salt and verifier: only the authentication code can tell.
    {
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // 18 skips the 16-byte salt and 2-byte verifier of AES-256, so the verifier still matches
        // and the password is accepted. The byte 1000 further on is ciphertext.
        QVERIFY(file.seek(offset + 18 + 1000));
        char c = 0;
        QVERIFY(file.getChar(&c));
        QVERIFY(file.seek(offset + 18 + 1000));
        // Flipping bit 0x04 changes one bit of ciphertext in place, leaving the file's size and
        // headers as they were.
        QVERIFY(file.putChar(char(c ^ 0x04)));
    }
    Ran ran =
        run(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-p") + QString::fromUtf8(kPassword), zip});
    // 7-Zip must fail, and must not report success.
    QVERIFY2(ran.exitCode != 0 && !ran.output.contains("Everything is Ok"), ran.output.constData());
    ScratchDir out;
    ran = run(tool(QStringLiteral("bsdtar")),
              {QStringLiteral("-x"), QStringLiteral("--passphrase"), QString::fromUtf8(kPassword), QStringLiteral("-f"),
               zip, QStringLiteral("-C"), out.path()});
    // bsdtar must refuse the extraction as well.
    QVERIFY2(ran.exitCode != 0, ran.output.constData());
}

void TestZipWriter::passwordPerFile()
{
    ScratchDir dir;
    QList<Zip::Entry> entries;
    // Each file repeats its own name 100 times (one.txt, for example, is 700 bytes), so the
    // contents differ.
    for (const char* name : {"one.txt", "two.txt", "plain.txt"}) {
        QFile f(dir.path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(name).repeated(100));
        f.close();
        Zip::Entry e;
        e.name = name;
        e.sourcePath = Zip::localPath(f.fileName());
        e.size = f.size();
        entries.append(e);
    }
    // A per-entry password overrides Options::password.
    entries[0].password = QByteArray("first");
    entries[1].password = QByteArray("second");
    // An explicitly empty password turns encryption off for this entry, even though Options
    // carries one.
    entries[2].password = QByteArray();
    Zip::Options options;
    options.password = "unused";
    const QString zip = dir.path() + QStringLiteral("/out.zip");
    const Zip::Result r = Zip::write(zip, entries, options);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.written.at(0).encrypted, true);
    QCOMPARE(r.written.at(2).encrypted, false);

    // Each file opens with its own password only; the plain one with none.
    const auto test = [&](const char* password, const char* name) {
        // Tests only the named entry, with the password joined to -p.
        return run(TestSupport::archiver(),
                   {QStringLiteral("t"), QStringLiteral("-p") + QLatin1String(password), zip, QLatin1String(name)});
    };
    QCOMPARE(test("first", "one.txt").exitCode, 0);
    QCOMPARE(test("second", "two.txt").exitCode, 0);
    // The plain file must test fine with an empty password, which shows it was written without
    // encryption.
    QCOMPARE(test("", "plain.txt").exitCode, 0);
    QVERIFY(test("first", "two.txt").exitCode != 0);
    // The archive-wide password opens nothing, since every file had its own setting.
    QVERIFY(test("unused", "one.txt").exitCode != 0);
}

void TestZipWriter::neverWritesThroughAnExistingPath_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("a link to a file") << QStringLiteral("link");
    QTest::newRow("a dangling link") << QStringLiteral("dangling");
    QTest::newRow("a missing folder") << QStringLiteral("missing");
}

void TestZipWriter::neverWritesThroughAnExistingPath()
{
    QFETCH(QString, existing);
    ScratchDir dir;
    // Only the 'missing' row points into a folder that does not exist.
    const QString zip =
        dir.filePath(existing == QLatin1String("missing") ? QStringLiteral("no/such.zip") : QStringLiteral("out.zip"));
    const QString target = dir.filePath(QStringLiteral("target"));
    if (existing == QLatin1String("file") || existing == QLatin1String("link")) {
        // The 'file' row puts content at the output path itself, and the 'link' row at the link's
        // target.
        QFile file(existing == QLatin1String("file") ? zip : target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // For 'dangling' the link points to a target that is never created.
    if (existing == QLatin1String("link") || existing == QLatin1String("dangling"))
        QVERIFY(QFile::link(target, zip));

    Zip::Entry folder;
    folder.name = "folder/";
    folder.kind = Zip::Kind::Folder;
    const Zip::Result r = Zip::write(zip, {folder});
    // Every row must fail as a write error whose message names the output path.
    QCOMPARE(int(r.error), int(Zip::Error::Write));
    QVERIFY2(r.errorText.contains(zip), qPrintable(r.errorText));
    if (existing == QLatin1String("file") || existing == QLatin1String("link")) {
        QFile file(existing == QLatin1String("file") ? zip : target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
    // The writer must not create the file a dangling link points to.
    if (existing == QLatin1String("dangling"))
        QVERIFY(!QFileInfo::exists(target));
    // The folder must stay empty: the missing parent is not created, and no other file appears.
    if (existing == QLatin1String("missing"))
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

void TestZipWriter::readErrors_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<qint64>("wholeFileLimit");
    const qint64 whole = Zip::Options().wholeFileLimit;
    // Each row spoils the second entry, b.bin, in a different way, with either the default
    // whole-file limit or a 1 MiB one that sends the file through chunks.
    QTest::newRow("missing") << QStringLiteral("missing") << whole;
    QTest::newRow("missing, chunked") << QStringLiteral("missing") << qint64(1 << 20);
    QTest::newRow("size changed") << QStringLiteral("size") << whole;
    QTest::newRow("size changed, chunked") << QStringLiteral("size") << qint64(1 << 20);
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << whole;
    QTest::newRow("a link to the file") << QStringLiteral("link") << whole;
    QTest::newRow("a folder") << QStringLiteral("folder") << whole;
}

void TestZipWriter::readErrors()
{
    QFETCH(QString, problem);
    QFETCH(qint64, wholeFileLimit);
    ScratchDir dir;
    // b.bin is 3 MiB of noise, above the 1 MiB limit of the chunked rows.
    const QList<Item> items = {
        {"a.txt", Zip::Kind::File, text(1000, 21), 0644, 1600000000, false, true},
        {"b.bin", Zip::Kind::File, noise(3 << 20, 22), 0644, 1600000000, false, false},
        {"c.txt", Zip::Kind::File, text(1000, 23), 0644, 1600000000, false, true},
    };
    QVERIFY(createTree(dir.path(), items).isEmpty());
    QList<Zip::Entry> entries = entriesFor(dir.path(), items);
    const QString b = dir.filePath(QStringLiteral("b.bin"));
    if (problem == QLatin1String("missing")) {
        QVERIFY(QFile::remove(b));
    } else if (problem == QLatin1String("size")) {
        // Announcing one byte fewer than the file holds must fail as a read error rather than
        // produce a shortened entry.
        entries[1].size -= 1;
    } else if (problem == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(b));
        QVERIFY(::mkfifo(QFile::encodeName(b).constData(), 0600) == 0);
        // A FIFO must fail as a read error even though it announces nothing to read.
        entries[1].size = 0;
    } else if (problem == QLatin1String("link")) {
        QVERIFY(QFile::rename(b, b + QStringLiteral(".real")));
        // b.bin becomes a symlink to the real file, and reading through it must fail as a read
        // error.
        QVERIFY(QFile::link(b + QStringLiteral(".real"), b));
    } else if (problem == QLatin1String("folder")) {
        QVERIFY(QFile::remove(b));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("b.bin")));
        // A folder at a file's path, announced as 0 bytes.
        entries[1].size = 0;
    }
    Zip::Options options;
    options.wholeFileLimit = wholeFileLimit;
    const QString zip = dir.filePath(QStringLiteral("out.zip"));
    const Zip::Result r = Zip::write(zip, entries, options);
    // In every case: Error::Read, entry 1 blamed, the source path in the message, and no archive
    // left.
    QCOMPARE(int(r.error), int(Zip::Error::Read));
    QCOMPARE(r.failedEntry, 1);
    QVERIFY2(r.errorText.contains(b), qPrintable(r.errorText));
    QVERIFY(!QFileInfo::exists(zip));
}

void TestZipWriter::writeErrors_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("reason");
    // strerror gives the system's text for each error, which the writer's message must contain.
    QTest::newRow("file size limit") << QStringLiteral("rlimit") << QString::fromLocal8Bit(strerror(EFBIG));
    QTest::newRow("full file system") << QStringLiteral("tmpfs") << QString::fromLocal8Bit(strerror(ENOSPC));
}

void TestZipWriter::writeErrors()
{
    QFETCH(QString, limit);
    QFETCH(QString, reason);
    ScratchDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString zip = out + QStringLiteral("/full.zip");
    // Holds how to undo the process-wide change. Both branches set it before the guard at restore
    // is created.
    std::function<void()> undo;
    if (limit == QLatin1String("tmpfs")) {
        if (!mountSmallTmpfs(out))
            QSKIP("mounting a small tmpfs needs root's privileges");
        // MNT_DETACH unmounts lazily, so the unmount succeeds even if something still holds the
        // mount.
        undo = [out] { ::umount2(QFile::encodeName(out).constData(), MNT_DETACH); };
    } else {
        // Writing past RLIMIT_FSIZE fails with EFBIG once SIGXFSZ is ignored.
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit small = old;
        // Only the soft limit drops, to 1 MiB, so it can be raised back to the saved value without
        // privileges.
        small.rlim_cur = 1 << 20;
        // The handler is swapped before the limit is lowered, and undo puts back both.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        undo = [old, oldHandler] {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        };
    }
    // Runs undo on every exit, including failed checks below, so later slots write without the
    // limit or the mount.
    const auto restore = qScopeGuard([&] { undo(); });
    Zip::Options options;
    options.wholeFileLimit = 1 << 20;
    // The mixed tree is larger than 1 MiB, so both limits are hit partway through the archive.
    options.sourceFolder = Zip::localPath(m_source);
    Zip::Result r;
    const Zip::TreeListing listing = Zip::listTree(m_source);
    r = Zip::write(zip, listing.entries, options);
    QCOMPARE(int(r.error), int(Zip::Error::Write));
    // The message must name both the system's reason and the path.
    QVERIFY2(r.errorText.contains(reason) && r.errorText.contains(zip), qPrintable(r.errorText));
    // The output folder must be empty afterwards, hidden files included, so no partial or
    // temporary file survives.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
}

void TestZipWriter::cancel_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("at once") << true;
    QTest::newRow("after the first progress") << false;
}

void TestZipWriter::cancel()
{
    QFETCH(bool, atOnce);
    // With atOnce the writer is cancelled before any progress. Otherwise stop turns true at the
    // first report of bytes done.
    bool stop = atOnce;
    qint64 lastDone = 0;
    Zip::Options options;
    options.wholeFileLimit = 1 << 20;
    options.progress = [&](qint64 done, qint64) {
        lastDone = done;
        if (done > 0)
            stop = true;
    };
    // Any true result from cancelled must end the write as Error::Cancelled, with no archive left.
    options.cancelled = [&] { return stop; };
    Zip::Result r;
    const QString zip = writeMixed(options, &r);
    QCOMPARE(int(r.error), int(Zip::Error::Cancelled));
    QVERIFY(!QFileInfo::exists(zip));
    // lastDone > 0 shows the second row really got under way before it was stopped.
    if (!atOnce)
        QVERIFY(lastDone > 0);
}

void TestZipWriter::progressOnTheCallingThread()
{
    QList<std::pair<qint64, qint64>> calls;
    bool otherThread = false;
    Zip::Options options;
    options.wholeFileLimit = 1 << 20;
    options.progress = [&](qint64 done, qint64 total) {
        calls.append({done, total});
        // thread() is the test object's thread; a single call from any other thread marks the run.
        otherThread = otherThread || QThread::currentThread() != thread();
    };
    Zip::Result r;
    writeMixed(options, &r);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QVERIFY(!otherThread);
    qint64 total = 0;
    // Progress counts file bytes only. Folders and links add nothing, even though a link carries
    // target bytes in item.data.
    for (const Item& item : m_items)
        total += item.kind == Zip::Kind::File ? item.data.size() : 0;
    // There must be at least two calls. The total never changes, done never goes back, and the
    // last call is (total, total).
    QVERIFY(calls.size() >= 2);
    QCOMPARE(calls.last(), std::make_pair(total, total));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).second, total);
        QVERIFY(i == 0 || calls.at(i).first >= calls.at(i - 1).first);
    }
}

void TestZipWriter::streamed_data()
{
    QTest::addColumn<Zip::Level>("level");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("encrypted");
    const qint64 normalBudget = Zip::Options().memoryBudget;
    QTest::newRow("normal") << Zip::Level::Normal << 0 << normalBudget << false;
    QTest::newRow("store") << Zip::Level::Store << 0 << normalBudget << false;
    QTest::newRow("normal, one task at a time") << Zip::Level::Normal << 1 << qint64(1) << false;
    // Encrypted streaming with three threads and a 3 MiB budget.
    QTest::newRow("normal, encrypted, a small budget") << Zip::Level::Normal << 3 << qint64(3 << 20) << true;
}

void TestZipWriter::streamed()
{
    QFETCH(Zip::Level, level);
    QFETCH(int, threads);
    QFETCH(qint64, budget);
    QFETCH(bool, encrypted);
    Zip::Options options;
    options.level = level;
    options.threads = threads;
    options.memoryBudget = budget;
    options.wholeFileLimit = 1 << 20;
    if (encrypted)
        options.password = kPassword;
    // Item sizes straddle the same 1 MiB limit the options use.
    const QList<Item> items = streamedItems(options.wholeFileLimit);
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("streamed.zip"));
    const Zip::Result r = streamItems(zip, items, options);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.zipSize, QFileInfo(zip).size());
    const bool store = level == Zip::Level::Store;
    QString problem = writtenAgrees(r, items, store, encrypted);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = pythonAgrees(zip, items, store, encrypted);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Plain archives go to every reader; encrypted ones go only to 7-Zip, with the password.
    if (!encrypted) {
        problem = readersAgree(zip, items);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }
    const QString password = QStringLiteral("-p") + QString::fromUtf8(kPassword);
    Ran ran = run(TestSupport::archiver(), {QStringLiteral("t"), password, zip});
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Everything is Ok"), ran.output.constData());
    ScratchDir sevenOut;
    ran = run(TestSupport::archiver(), {QStringLiteral("x"), password, QStringLiteral("-o") + sevenOut.path(), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    problem = compareTree(sevenOut.path(), items);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestZipWriter::streamReadFailures_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("given"); // bytes the reader gives before it ends or fails
    QTest::addColumn<bool>("error");   // it then fails rather than ending
    QTest::addColumn<QString>("reason");
    // 3 MiB + 100 bytes is above the 1 MiB limit, so these rows are chunked. 3 << 19 is 1.5 MiB,
    // partway through.
    const qint64 chunked = (3 << 20) + 100;
    const QString fire = QStringLiteral("the disk caught fire");
    QTest::newRow("fails at once") << qint64(1000) << qint64(0) << true << fire;
    // An empty entry must still call the reader, since its failure has to be reported.
    QTest::newRow("fails at once, empty") << qint64(0) << qint64(0) << true << fire;
    QTest::newRow("fails midway, chunked") << chunked << qint64(3 << 19) << true << fire;
    QTest::newRow("ends early") << qint64(1000) << qint64(999) << false
                                << QStringLiteral("its data ended after 999 of 1000 bytes");
    QTest::newRow("ends early, chunked")
        << chunked << chunked - 1 << false
        << QStringLiteral("its data ended after %1 of %2 bytes").arg(chunked - 1).arg(chunked);
    QTest::newRow("gives more") << qint64(1000) << qint64(1001) << false
                                << QStringLiteral("its data is longer than its size of 1000 bytes");
    QTest::newRow("gives more, chunked") << chunked << chunked + 1 << false
                                         << QStringLiteral("its data is longer than its size of %1 bytes").arg(chunked);
    // An entry announced as empty must still detect one byte too many.
    QTest::newRow("gives more, empty") << qint64(0) << qint64(1) << false
                                       << QStringLiteral("its data is longer than its size of 0 bytes");
}

void TestZipWriter::streamReadFailures()
{
    QFETCH(qint64, size);
    QFETCH(qint64, given);
    QFETCH(bool, error);
    QFETCH(QString, reason);
    Zip::Options options;
    options.wholeFileLimit = 1 << 20;
    // Two threads, with chunks at 1 MiB.
    options.threads = 2;
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("out.zip"));
    Zip::StreamWriter writer(zip, options);
    Stream first(text(5000, 51));
    Zip::Entry e;
    e.name = "a.txt";
    e.size = 5000;
    // A healthy first entry, so the failing entry is index 1.
    QVERIFY(writer.add(e, first.reader()));

    qint64 at = 0;
    // Gives bytes of 'x' in pieces of at most 64 KiB until given bytes are out, then ends (returns
    // 0) or fails (returns -1, with a reason and EIO).
    const auto failing = [&](char* buffer, qint64 max, Zip::ReadFailure* failure) -> qint64 {
        if (at == given) {
            if (!error)
                return 0;
            *failure = {QStringLiteral("the disk caught fire"), EIO};
            return -1;
        }
        const qint64 n = std::min({max, given - at, qint64(65536)});
        std::memset(buffer, 'x', size_t(n));
        at += n;
        return n;
    };
    e.name = "b.bin";
    e.size = size;
    // add returns false for the failing entry itself.
    QVERIFY(!writer.add(e, failing));
    QVERIFY(!QFileInfo::exists(zip)); // removed at once, not only at the end
    Stream third("more");
    e.name = "c.txt";
    e.size = 4;
    // Once an entry has failed, later adds are refused, even for healthy data.
    QVERIFY(!writer.add(e, third.reader()));
    const Zip::Result r = writer.finish();
    QCOMPARE(int(r.error), int(Zip::Error::Read));
    QCOMPARE(r.failedEntry, 1);
    // The message is 'cannot read <name>: ' followed by either the reader's reason or the writer's
    // own wording about sizes.
    QCOMPARE(r.errorText, QStringLiteral("cannot read b.bin: ") + reason);
    // systemError carries EIO from the reader's failure; a size mismatch has no system error, so
    // it is 0.
    QCOMPARE(r.systemError, error ? EIO : 0);
    // Nothing is left in the folder, hidden temporary files included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Stored noise makes the ZIP grow as the data is written, so what was read and is not yet in the file is
// what the writer holds: never more than the budget and the one unit that may go ahead of it, whatever
// the sizes, while one slow worker lags far behind the reader (every file just above the 64 KiB sample
// that libdeflate's slowest level tries, a few chunked ones between them).
void TestZipWriter::memoryBounded()
{
    Zip::Options options;
    options.level = Zip::Level::Best;
    options.threads = 1;
    // A 4 MiB budget with one worker, at level Best so that worker is slow.
    options.memoryBudget = 4 << 20;
    options.wholeFileLimit = 1 << 20;
    QList<Item> items;
    for (int i = 0; i < 500; ++i) {
        // Files 100 and 300 are 5 MiB + 7 bytes and are chunked. All others are 64 KiB + 1 + i
        // bytes, for example 65,537 bytes for file 0.
        const qint64 size = i % 200 == 100 ? (5 << 20) + 7 : (64 << 10) + 1 + i;
        items.append({"file" + QByteArray::number(i) + ".bin", Zip::Kind::File, noise(size, 60 + i), 0644, 1600000000,
                      false, false});
    }
    ScratchDir dir;
    // Kept encoded, so the reader can stat it on each call without converting.
    const QByteArray zip = QFile::encodeName(dir.filePath(QStringLiteral("bounded.zip")));
    Zip::StreamWriter writer(QFile::decodeName(zip), options);
    qint64 given = 0;
    qint64 most = 0;
    for (const Item& item : items) {
        qint64 at = 0;
        const auto reader = [&](char* buffer, qint64 max, Zip::ReadFailure*) {
            struct stat st = {};
            ::stat(zip.constData(), &st);
            // Before each piece, given minus the file's current size is what has been read but not
            // yet written; most keeps the largest such value.
            most = std::max(most, given - qint64(st.st_size));
            const qint64 n = std::min({max, item.data.size() - at, qint64(64 << 10)});
            std::memcpy(buffer, item.data.constData() + at, size_t(n));
            at += n;
            given += n;
            return n;
        };
        QVERIFY(writer.add(streamedEntry(item), reader));
    }
    const Zip::Result r = writer.finish();
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    // About 43 MB is read in all (498 files of 65,537 + i bytes and two of 5,242,887), more than
    // eight times the budget. With these options the bound checked next is 6 MiB.
    QVERIFY(given > 8 * options.memoryBudget);
    // One more unit (a whole file or chunk of at most the limit) and the writer's 1 MiB output buffer.
    QVERIFY2(most <= options.memoryBudget + options.wholeFileLimit + (1 << 20),
             qPrintable(QStringLiteral("%1 bytes read ahead of the file").arg(most)));
    QString problem = writtenAgrees(r, items, false, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = pythonAgrees(QFile::decodeName(zip), items, false, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestZipWriter::modes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Zip::Kind>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("zipinfo");
    QTest::newRow("setuid") << QByteArray("suid") << Zip::Kind::File << 04755 << QStringLiteral("-rwsr-xr-x");
    // A capital S means the special bit is set without the execute bit beneath it.
    QTest::newRow("setuid without x") << QByteArray("suid-") << Zip::Kind::File << 04644
                                      << QStringLiteral("-rwSr--r--");
    QTest::newRow("setgid folder") << QByteArray("sgid/") << Zip::Kind::Folder << 02755 << QStringLiteral("drwxr-sr-x");
    QTest::newRow("sticky folder") << QByteArray("tmp/") << Zip::Kind::Folder << 01777 << QStringLiteral("drwxrwxrwt");
    QTest::newRow("no bits at all") << QByteArray("none") << Zip::Kind::File << 0 << QStringLiteral("----------");
    QTest::newRow("no bits, folder") << QByteArray("closed/") << Zip::Kind::Folder << 0 << QStringLiteral("d---------");
    QTest::newRow("write only") << QByteArray("wo") << Zip::Kind::File << 0200 << QStringLiteral("--w-------");
    // 07777 sets all twelve bits, shown as s, s and t over execute bits that are set.
    QTest::newRow("all twelve") << QByteArray("all") << Zip::Kind::File << 07777 << QStringLiteral("-rwsrwsrwt");
    // A link keeps the permissions it is given, unlike the mixed tree's links, which are given
    // none and come out as 0777.
    QTest::newRow("a link's own") << QByteArray("link") << Zip::Kind::Symlink << 0755 << QStringLiteral("lrwxr-xr-x");
}

// Every permission bit exactly as given, setuid, setgid and sticky too, never a default.
void TestZipWriter::modes()
{
    QFETCH(QByteArray, name);
    QFETCH(Zip::Kind, kind);
    QFETCH(int, mode);
    QFETCH(QString, zipinfo);
    Zip::Entry e;
    e.name = name;
    e.kind = kind;
    // Every kind gets the permissions, a link's included.
    e.permissions = quint16(mode);
    e.modified = {1600000000};
    // Folders carry no data. Files and links get a short script, so a link's target is that text.
    const QByteArray data = kind == Zip::Kind::Folder ? QByteArray() : QByteArray("#!/bin/sh\n");
    e.size = data.size();
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("modes.zip"));
    Zip::StreamWriter writer(zip);
    Stream stream(data);
    QVERIFY(writer.add(e, stream.reader()));
    QVERIFY(writer.finish().ok());

    // The type bits the mode must carry above the permissions.
    const quint32 type = kind == Zip::Kind::Folder ? 0040000 : kind == Zip::Kind::Symlink ? 0120000 : 0100000;
    const QJsonObject entry = pythonView(zip, false).value(QStringLiteral("entries")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("system")).toInt(), 3);
    QCOMPARE(entry.value(QStringLiteral("mode")).toInteger(), qint64(type | quint32(mode)));
    const Ran ran = run(tool(QStringLiteral("zipinfo")), {zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    // Index 2 is the first entry's line, after zipinfo's two header lines.
    const QString line = QString::fromUtf8(ran.output).split(QLatin1Char('\n')).value(2);
    QVERIFY2(line.startsWith(zipinfo + QStringLiteral("  6.3 unx")) && line.endsWith(QString::fromUtf8(name)),
             qPrintable(line));
}

// A copy takes the earlier file's packed bytes, whole or written in chunks, deflated or stored, and keeps its
// own name, mode and time; what cannot be copied is refused.
void TestZipWriter::givenCrcIsTheEntrys_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("level");
    // wholeFileLimit is 1 MiB: each row takes another way through the writer.
    QTest::newRow("small, deflated by a worker") << text(5000, 1) << int(Zip::Level::Normal);
    QTest::newRow("small, stored") << text(5000, 2) << int(Zip::Level::Store);
    // 300 KiB of noise at Normal is stored because it does not shrink, and it stays below the 1
    // MiB limit.
    QTest::newRow("large, stored as read") << noise(300 << 10, 3) << int(Zip::Level::Normal);
    // 3 MiB takes the chunked path: deflated as text, stored as noise.
    QTest::newRow("above the whole-file limit, in chunks") << text(3 << 20, 4) << int(Zip::Level::Normal);
    QTest::newRow("above the limit, stored in chunks") << noise(3 << 20, 5) << int(Zip::Level::Normal);
}

// A CRC the source gave (and checked) goes into the ZIP as it is, whichever way the data is packed: a wrong one
// shows in the headers and fails the archiver's test, rather than being replaced by one summed here.
void TestZipWriter::givenCrcIsTheEntrys()
{
    QFETCH(QByteArray, data);
    QFETCH(int, level);
    Zip::Options options;
    options.level = Zip::Level(level);
    options.wholeFileLimit = 1 << 20;
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("given.zip"));
    // The real CRC with its lowest bit flipped, so it can never equal the true one.
    const quint32 given = crc32(data) ^ 0x1u;
    {
        Zip::StreamWriter writer(zip, options);
        Zip::Entry e;
        e.name = "file";
        e.size = data.size();
        e.modified = {1600000000};
        e.crc32 = given;
        Stream stream(data);
        QVERIFY(writer.add(e, stream.reader()));
        const Zip::Result result = writer.finish();
        QVERIFY2(result.ok(), qPrintable(result.errorText));
        // The writer reports the given CRC, not one it computed.
        QCOMPARE(result.written.at(0).crc32, given);
    }
    const QJsonObject entry = pythonView(zip, false).value(QStringLiteral("entries")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("crc")).toInteger(), qint64(given));
    const Ran tested = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    // The archiver must fail, because the data no longer matches the CRC in the headers.
    QVERIFY2(tested.exitCode != 0, tested.output.constData());
}

void TestZipWriter::copies()
{
    Zip::Options options;
    options.wholeFileLimit = 1 << 20;
    // Small text, small noise, 3 MiB of text above the limit, and an empty file: deflated, stored,
    // chunked and empty sources.
    const QList<QByteArray> sources{text(5000, 1), noise(3000, 2), text(3 << 20, 3), QByteArray()};
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("copies.zip"));
    Zip::StreamWriter writer(zip, options);
    for (qsizetype i = 0; i < sources.size(); ++i) {
        Zip::Entry e;
        e.name = "file" + QByteArray::number(i);
        e.size = sources.at(i).size();
        e.modified = {1600000000};
        Stream stream(sources.at(i));
        QVERIFY(writer.add(e, stream.reader()));
        // The copy starts from the same entry, so its size matches, but it gets its own name, mode
        // and time.
        Zip::Entry link = e;
        link.name = "copy" + QByteArray::number(i);
        link.permissions = 0600;
        link.modified = {1700000000, 500};
        // 2 * i is the index of the file just added, since each round adds a file and then its
        // copy.
        QVERIFY(writer.addCopy(link, 2 * i));
    }
    const Zip::Result result = writer.finish();
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    const QJsonArray entries = pythonView(zip, true).value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), 2 * sources.size());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QJsonObject file = entries.at(2 * i).toObject();
        const QJsonObject copy = entries.at(2 * i + 1).toObject();
        QCOMPARE(QByteArray::fromHex(copy.value(QStringLiteral("name")).toString().toLatin1()), "copy" + QByteArray::number(i));
        // CRC, method and both sizes equal the source's, which shows its packed bytes were reused.
        for (const char* key : {"crc", "method", "csize", "size"})
            QCOMPARE(copy.value(QLatin1String(key)), file.value(QLatin1String(key)));
        // 0600 plus the regular-file type: the copy does not inherit the source's mode.
        QCOMPARE(copy.value(QStringLiteral("mode")).toInteger(), qint64(0100600));
        QCOMPARE(result.written.at(2 * i + 1).crc32, result.written.at(2 * i).crc32);
    }
    // zipfile read every entry through and checked its CRC; so does the archiver.
    QVERIFY2(!pythonView(zip, true).contains(QStringLiteral("error")), "zipfile could not read the copies");
    const Ran tested = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    QVERIFY2(tested.exitCode == 0, tested.output.constData());

    // Writes one 3-byte entry 'a', then asks for a copy that must be refused. After that, finish
    // must report Error::Entry and the file must be gone.
    const auto refused = [&](qsizetype of, qint64 size, bool encrypted) {
        const QString other = dir.filePath(QStringLiteral("refused.zip"));
        QFile::remove(other);
        Zip::StreamWriter w(other);
        Zip::Entry e;
        e.name = "a";
        e.size = 3;
        if (encrypted)
            e.password = QByteArray("secret");
        Stream stream("abc");
        if (!w.add(e, stream.reader()))
            return false;
        e.name = "b";
        e.size = size;
        // The copy itself has no password; only the source may be encrypted.
        e.password.reset();
        return !w.addCopy(e, of) && w.finish().error == Zip::Error::Entry && !QFile::exists(other);
    };
    QVERIFY(refused(1, 3, false));  // not written before it
    QVERIFY(refused(0, 4, false));  // another size
    QVERIFY(refused(0, 3, true));   // encrypted
}

// Each entry's comment and the archive's, as bytes; a comment in UTF-8 sets the UTF-8 flag where the name
// allows it.
void TestZipWriter::comments()
{
    struct Commented
    {
        QByteArray name;
        QByteArray comment;
        bool utf8;
    };
    // The second name is UTF-8 and sets the flag by itself. note.txt's UTF-8 comment sets it for
    // an ASCII name. The name that is not valid UTF-8 keeps the flag clear despite its comment.
    const QList<Commented> table = {
        {"plain.txt", "a plain comment", false},    {"caf\xc3\xa9.txt", {}, true},
        {"note.txt", "\xe2\x9c\x93 checked", true}, {"latin\xe9.txt", "\xe2\x9c\x93 checked", false},
        {"folder/", "a folder's comment", false},
    };
    // A newline, a multi-byte sequence and a stray 0xFF byte must all come back byte for byte; the
    // archive comment has no bearing on any entry's flag.
    const QByteArray archiveComment("Archive comment\nwith a newline, a \xe2\x9c\x93 and a stray \xff byte");
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("comments.zip"));
    Zip::StreamWriter writer(zip);
    for (const Commented& c : table) {
        Zip::Entry e;
        e.name = c.name;
        e.kind = c.name.endsWith('/') ? Zip::Kind::Folder : Zip::Kind::File;
        e.comment = c.comment;
        e.size = e.kind == Zip::Kind::File ? 5 : 0;
        Stream stream(e.kind == Zip::Kind::File ? "data\n" : "");
        QVERIFY(writer.add(e, stream.reader()));
    }
    const Zip::Result r = writer.finish(archiveComment);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    // Nothing here reaches the 65,535-byte limit, so nothing may be cut.
    QVERIFY(!r.archiveCommentCut);
    QVERIFY(std::none_of(r.written.begin(), r.written.end(), [](const Zip::Written& w) { return w.commentCut; }));

    const QJsonObject view = pythonView(zip, true);
    QVERIFY2(!view.contains(QStringLiteral("error")), qPrintable(view.value(QStringLiteral("error")).toString()));
    QCOMPARE(view.value(QStringLiteral("comment")).toString(), hex(archiveComment));
    const QJsonArray entries = view.value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), table.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QJsonObject e = entries.at(i).toObject();
        QCOMPARE(e.value(QStringLiteral("name")).toString(), hex(table.at(i).name));
        QCOMPARE(e.value(QStringLiteral("comment")).toString(), hex(table.at(i).comment));
        QCOMPARE(bool(e.value(QStringLiteral("flags")).toInt() & 0x800), table.at(i).utf8);
        QCOMPARE(bool(e.value(QStringLiteral("local")).toObject().value(QStringLiteral("flags")).toInt() & 0x800),
                 table.at(i).utf8);
    }
    Ran ran = run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    ran = run(TestSupport::archiver(), {QStringLiteral("l"), QStringLiteral("-slt"), zip});
    // 7-Zip must list the ASCII comments as given.
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Comment = a plain comment\n") &&
                 ran.output.contains("Comment = a folder's comment\n"),
             ran.output.constData());
    ran = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Everything is Ok"), ran.output.constData());
}

void TestZipWriter::longComments_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<int>("kept");
    QTest::newRow("65,535 bytes, all kept") << QByteArray(65535, 'c') << 65535;
    // 70,000 bytes are cut to 65,535, the most a 16-bit length field holds.
    QTest::newRow("70,000 bytes") << QByteArray(70000, 'c') << 65535;
    // Cut before the character that would be split.
    QTest::newRow("UTF-8, a character across the limit") << QByteArray("\xc3\xa9").repeated(35000) << 65534;
}

void TestZipWriter::longComments()
{
    QFETCH(QByteArray, comment);
    QFETCH(int, kept);
    ScratchDir dir;
    const QString zip = dir.filePath(QStringLiteral("long.zip"));
    Zip::StreamWriter writer(zip);
    Zip::Entry e;
    e.name = "file.txt";
    e.comment = comment;
    e.size = 5;
    Stream stream("data\n");
    QVERIFY(writer.add(e, stream.reader()));
    const Zip::Result r = writer.finish(comment);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    // A cut means fewer bytes kept than given. The UTF-8 row's 70,000 bytes keep 65,534, because
    // 65,535 would end on the first byte of the 32,768th two-byte character.
    const bool cut = kept < comment.size();
    QCOMPARE(r.archiveCommentCut, cut);
    // The entry comment and the archive comment are cut by the same rule.
    QCOMPARE(r.written.at(0).commentCut, cut);
    const QJsonObject view = pythonView(zip, true);
    QVERIFY2(!view.contains(QStringLiteral("error")), qPrintable(view.value(QStringLiteral("error")).toString()));
    QCOMPARE(view.value(QStringLiteral("comment")).toString(), hex(comment.left(kept)));
    QCOMPARE(
        view.value(QStringLiteral("entries")).toArray().at(0).toObject().value(QStringLiteral("comment")).toString(),
        hex(comment.left(kept)));
    Ran ran = run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip});
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    ran = run(TestSupport::archiver(), {QStringLiteral("t"), zip});
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Everything is Ok"), ran.output.constData());
}

// Runs the slots without a GUI application; the moc include provides the meta-object code for the
// slots.
QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
