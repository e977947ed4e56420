/*
 * Tests converting archives to ZIPs with Convert::Rar2Zip, and the pieces it relies on: the
 * archiver's argument lists, how its messages map to reasons, listing and progress parsing, the
 * comparison of a ZIP's listing with what was written, and splitting the test into halves.
 * initTestCase writes the embedded archiver once. Before each case, init resets Lifetime and the
 * prompts and makes new scratch and work folders; after each case, cleanup requires no error
 * report and an empty work root. Fixtures come from rarfixture, the archiver itself, tar, Python,
 * and hand-built LHA and cabinet bytes. Results are checked by unpacking or listing the ZIP and by
 * hashing files.
 */
#include "ArchiverProgress.h"
#include "Convert.h"
#include "Passwords.h"
#include "ConvertTestSupport.h"
#include "Crc32.h"
#include "EmbeddedArchiver.h"
#include "Lifetime.h"
#include "RarWriter.h"
#include "RawNames.h"
#include "ScriptedPrompts.h"
#include "SevenZipDialect.h"
#include "TestSupport.h"
#include "ZipCheck.h"
#include "ZipDirectory.h"
#include "ZipPlan.h"
#include "ZipTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Convert::Result;
using rarfixture::Entry;
using rarfixture::Format;

// Registers Format so that it can be a QTest data column.
Q_DECLARE_METATYPE(rarfixture::Format)

namespace {

// Convert::Reason holds Latin-1 C strings; comparing them with Result::reason needs a QString.
QString reasonText(const char* reason)
{
    return QString::fromLatin1(reason);
}

QByteArray sha256(const QString& path)
{
    // Hashes the whole file, or returns an empty array when it cannot be opened, so a vanished
    // file never matches an earlier hash of an existing one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // True only when the file opened and every byte was written; a short write counts as failure.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray linkTarget(const QString& path)
{
    char buffer[4096];
    // readlink reads the link's own target without following it and adds no terminator, so the
    // array is built from n bytes; an error gives an empty array.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

QDateTime at(const char* iso)
{
    // The fixtures end their times in Z, so the result is in UTC and compares with
    // lastModified().toUTC().
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// The UTF-8 flag (bit 11) of every central directory entry, by name.
QMap<QString, bool> utf8Flags(const QString& zipPath)
{
    QFile f(zipPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray zip = f.readAll();
    QMap<QString, bool> flags;
    // Reads a little-endian 16-bit value at i.
    const auto u16 = [&](qsizetype i) { return quint16(quint8(zip[i]) | quint8(zip[i + 1]) << 8); };
    // Walks the central directory signatures. Each record has 46 fixed bytes, with the
    // general-purpose flags at offset 8, the name length at 28 and the name right after them; the
    // bound i + 46 <= size keeps the fixed part in range.
    for (qsizetype i = zip.indexOf("PK\x01\x02"); i >= 0 && i + 46 <= zip.size();
         i = zip.indexOf("PK\x01\x02", i + 4)) {
        // Names are decoded as UTF-8 whatever the flag says; storedNames below keeps the raw bytes
        // instead.
        const QString name = QString::fromUtf8(zip.mid(i + 46, u16(i + 28)));
        flags.insert(name, (u16(i + 8) & 0x0800) != 0);
    }
    return flags;
}

// Every central directory name as stored, with its UTF-8 flag (bit 11).
QMap<QByteArray, bool> storedNames(const QString& zipPath)
{
    QFile f(zipPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray zip = f.readAll();
    QMap<QByteArray, bool> names;
    const auto u16 = [&](qsizetype i) { return quint16(quint8(zip[i]) | quint8(zip[i + 1]) << 8); };
    // Same walk as utf8Flags, but keyed by the stored bytes, so names that are not UTF-8 can be
    // compared byte for byte.
    for (qsizetype i = zip.indexOf("PK\x01\x02"); i >= 0 && i + 46 <= zip.size(); i = zip.indexOf("PK\x01\x02", i + 4))
        names.insert(zip.mid(i + 46, u16(i + 28)), (u16(i + 8) & 0x0800) != 0);
    return names;
}

// CRC-16 as LHA keeps it (polynomial 0xA001, reflected, starting at 0).
quint16 crc16(const QByteArray& bytes)
{
    quint16 crc = 0;
    for (const char c : bytes) {
        // Each byte is XORed into the low end and shifted out one bit at a time; a set low bit
        // brings in the reflected polynomial. An empty input gives 0.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

template <typename T> QByteArray littleEndian(T value)
{
    QByteArray bytes;
    // Writes sizeof(T) bytes, lowest first: a quint16 of 0x1234 gives the bytes 34 12.
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes += char((quint64(value) >> (8 * i)) & 0xff);
    return bytes;
}

// One stored (-lh0-) LHA member with a level 0, 2 or 3 header; the time is 2017-07-14 02:40:00 UTC (level 0
// keeps it as a DOS time, the others as Unix time).
QByteArray lhaMember(int level, const QByteArray& name, const QByteArray& data)
{
    const QByteArray method = "-lh0-";
    // The stored method keeps the data as it is, so the packed size and the original size are both
    // data.size().
    const QByteArray sizes = littleEndian(quint32(data.size())) + littleEndian(quint32(data.size()));
    if (level == 0) {
        // Packs the fields of a DOS date-time word: year counted from 1980 at bit 25, month at 21,
        // day at 16, hour at 11 and minute at 5, with seconds left at zero.
        const quint32 dosTime = quint32(37) << 25 | 7u << 21 | 14u << 16 | 2u << 11 | 40u << 5;
        // Level 0 body: method, both sizes, the time, attribute 0x20, level 0, the name after its
        // length byte, then the CRC-16 of the data.
        const QByteArray body = method + sizes + littleEndian(dosTime) + char(0x20) + char(0) + char(name.size()) +
                                name + littleEndian(crc16(data));
        // The header checksum is the byte sum modulo 256 of the body. The member starts with the
        // body's length and that sum, followed by the body and the data.
        quint8 sum = 0;
        for (const char c : body)
            sum = quint8(sum + quint8(c));
        return QByteArray(1, char(body.size())) + char(sum) + body + data;
    }
    // Extended headers, each its size, its type and its data: the header's own CRC (filled in below), the name,
    // and the end.
    const int sizeField = level == 2 ? 2 : 4;
    // Each extended header's size counts its own size field, its type byte and its data: at level
    // 2, a name of 9 bytes gives 2 + 1 + 9 = 12.
    const auto extended = [&](char type, const QByteArray& bytes) {
        const qsizetype size = sizeField + 1 + bytes.size();
        return (level == 2 ? littleEndian(quint16(size)) : littleEndian(quint32(size))) + type + bytes;
    };
    // The CRC header carries two zero bytes that are patched below; a bare zero size field ends
    // the chain.
    const QByteArray extensions =
        extended(0x00, QByteArray(2, '\0')) + extended(0x01, name) + QByteArray(sizeField, '\0');
    // Fixed part shared by levels 2 and 3: method, sizes, Unix time, attribute 0x20, the level,
    // the data's CRC-16 and an OS byte 'U'.
    const QByteArray fixed =
        method + sizes + littleEndian(quint32(1500000000)) + char(0x20) + char(level) + littleEndian(crc16(data)) + 'U';
    QByteArray header;
    if (level == 2) {
        // Level 2 starts with the total header length, which counts its own two bytes.
        header = littleEndian(quint16(2 + fixed.size() + extensions.size())) + fixed + extensions;
    } else {
        // Level 3: a word size of 4, the header's total size after the fixed part.
        header = littleEndian(quint16(4)) + fixed;
        // The 4-byte total counts the header so far, the total field itself and the extensions.
        header += littleEndian(quint32(header.size() + 4 + extensions.size())) + extensions;
    }
    // The extensions start at header.size() - extensions.size(); skipping the first one's size
    // field and type byte reaches its two zero bytes.
    const qsizetype crcAt = header.size() - extensions.size() + sizeField + 1;
    // The CRC-16 is taken over the whole header while those two bytes are still zero, then written
    // into them.
    header.replace(crcAt, 2, littleEndian(crc16(header)));
    return header + data;
}

// A Python bytes literal of any bytes.
QByteArray pythonBytes(const QByteArray& bytes)
{
    // Every byte becomes \xNN, so quotes, control bytes and zeros pass intact into a script run
    // with python3 -c: "A\n" gives b'\x41\x0a'.
    QByteArray literal = "b'";
    for (const char c : bytes)
        literal += "\\x" + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
    return literal + "'";
}

} // namespace

class TestRar2Zip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void argumentsKeepPathsLiteral_data();
    void argumentsKeepPathsLiteral();
    void failureReasonsFromArchiverMessages_data();
    void failureReasonsFromArchiverMessages();
    void listingReadInAnyPieces();
    void zipListingMustMatchTheSource_data();
    void zipListingMustMatchTheSource();
    void testHalvesKeepANameTogether_data();
    void testHalvesKeepANameTogether();
    void eitherHalfOfTheTestFailsTheCheck_data();
    void eitherHalfOfTheTestFailsTheCheck();
    void readBackRefusesWhatWasNotWritten_data();
    void readBackRefusesWhatWasNotWritten();
    void progressPercentagesInAnyPieces_data();
    void progressPercentagesInAnyPieces();

    void contentReachesZipFaithfully_data();
    void contentReachesZipFaithfully();
    void anyArchiveConverts_data();
    void anyArchiveConverts();
    void specialCharactersInPathsAreLiteral_data();
    void specialCharactersInPathsAreLiteral();
    void prefilledWorkFolderNeverReachesZip();
    void existingZipsStayByteIdentical();
    void foundZipCountsOnlyOnceVerified_data();
    void foundZipCountsOnlyOnceVerified();
    void numberedNameShortenedToFit_data();
    void numberedNameShortenedToFit();
    void zipIsNoMoreOpenThanItsSource_data();
    void zipIsNoMoreOpenThanItsSource();
    void failuresLeaveNoZip_data();
    void failuresLeaveNoZip();
    void unwritableOutputFolderFails_data();
    void unwritableOutputFolderFails();
    void missingArchiverIsReported();
    void namesAsTheArchiveHoldsThem_data();
    void namesAsTheArchiveHoldsThem();
    void namesAs7zAndCabHoldThem_data();
    void namesAs7zAndCabHoldThem();
    void listingTextMakesNoEntries_data();
    void listingTextMakesNoEntries();
    void stopInAnyStepEndsEverythingItStarted_data();
    void stopInAnyStepEndsEverythingItStarted();
    void readBackBesideTheWrite_data();
    void readBackBesideTheWrite();
    void levelsChooseTheMethod_data();
    void levelsChooseTheMethod();
    void zipKeepsTheSourceOrder();
    void passwordsTheZipCanKeep_data();
    void passwordsTheZipCanKeep();
    void zipKeepsTheSourceTime_data();
    void zipKeepsTheSourceTime();
    void zeroLedFilesAreNoEmptyArchives_data();
    void zeroLedFilesAreNoEmptyArchives();
    void lhaConverts_data();
    void lhaConverts();

private:
    // Every conversion here uses the staged archiver and this case's work root, with the other
    // options at their defaults. Cases that need a dry run, passwords, another archiver, a level
    // or encryption call Rar2Zip themselves.
    Result convert(const QString& source, const QString& outputFolder);
    // A job that must end with reason, nothing written into out, or, with no reason, converted.
    void checkEnd(const Result& result, const QString& reason, const QString& out);
    // Unpacks a ZIP with the archiver into a new folder of m_scratch.
    QString unzip(const QString& zipPath);
    // The archiver's technical listing of an archive.
    QByteArray technicalListing(const QString& archive);

    // Holds the archiver that initTestCase writes, for the whole run.
    QTemporaryDir m_tools;
    QString m_archiver;
    // Recreated by init for each case; a case may replace m_workRoot with one of its own, which
    // cleanup then checks.
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QTemporaryDir> m_workRoot;
    // Shared by every case and reset in init; cleanup requires its error reports to be empty.
    ScriptedPrompts m_prompts;
};

void TestRar2Zip::initTestCase()
{
    // The archiver is needed by every case, so a failure here stops the whole run.
    QVERIFY(m_tools.isValid());
    Failure staged;
    m_archiver = EmbeddedArchiver::writeTo(m_tools.path(), staged);
    QVERIFY2(!staged.failed(), qPrintable(staged.reason()));
}

void TestRar2Zip::init()
{
    // Lifetime is reset before each case; stopInAnyStepEndsEverythingItStarted requests a stop
    // through it.
    Lifetime::resetForTests();
    m_prompts.reset();
    m_scratch = std::make_unique<QTemporaryDir>();
    m_workRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid() && m_workRoot->isValid());
}

void TestRar2Zip::cleanup()
{
    // No call reports an error, and none leaves anything in the work root.
    QCOMPARE(m_prompts.errorReports(), QStringList());
    QCOMPARE(ConvertTest::entriesBelow(m_workRoot->path()), QStringList());
}

Result TestRar2Zip::convert(const QString& source, const QString& outputFolder)
{
    // Options use designated initializers; members not named keep their defaults.
    return Convert::Rar2Zip(source, outputFolder, {.archiver = m_archiver, .workRoot = m_workRoot->path()}, m_prompts);
}

void TestRar2Zip::checkEnd(const Result& result, const QString& reason, const QString& out)
{
    // An empty reason means success is expected. Otherwise the job must not convert, must give
    // exactly that reason, and must leave out empty. A failed check returns only from this helper,
    // so callers test currentTestFailed afterwards.
    if (reason.isEmpty()) {
        QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
        return;
    }
    // Said before anything is written.
    QVERIFY(result.end != JobEnd::Converted);
    QCOMPARE(result.reason, reason);
    QCOMPARE(ConvertTest::entriesBelow(out), QStringList());
}

QString TestRar2Zip::unzip(const QString& zipPath)
{
    // Every call extracts into the same scratch/unzipped folder, so callers unzip at most once per
    // case.
    const QString folder = m_scratch->filePath(QStringLiteral("unzipped"));
    QDir().mkpath(folder);
    QProcess p;
    p.setWorkingDirectory(folder);
    // Input comes from the null device so that a password question cannot block; -spd and -- keep
    // the ZIP's path literal; a UTF-8 locale is used for names beyond ASCII.
    p.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(m_archiver, {QStringLiteral("x"), QStringLiteral("-spd"), QStringLiteral("--"), zipPath});
    // An empty string stands for any failure, a run longer than 60 seconds included.
    return p.waitForFinished(60000) && p.exitCode() == 0 ? folder : QString();
}

QByteArray TestRar2Zip::technicalListing(const QString& archive)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    // Uses the same argument list that the converter's listing parser reads; output is empty on
    // any failure.
    p.start(m_archiver, SevenZip::listArguments(archive));
    return p.waitForFinished(60000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

void TestRar2Zip::argumentsKeepPathsLiteral_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    // One path packing a switch-like "-y", a quote, wildcards and a backslash; quoting or wildcard
    // expansion would show as a changed, split or repeated argument.
    const QString odd = QStringLiteral("/in/-y \"*?\\ x.rar");
    QTest::newRow("list") << SevenZip::listArguments(odd) << odd;
    QTest::newRow("stream") << SevenZip::streamArguments(odd) << odd;
    QTest::newRow("stream with a list of names") << SevenZip::streamArguments(odd, false, QStringLiteral("/w/names")) << odd;
    QTest::newRow("test") << SevenZip::testArguments(odd) << odd;
    QTest::newRow("test with a list of names") << SevenZip::testArguments(odd, false, QStringLiteral("/w/names")) << odd;
}

void TestRar2Zip::argumentsKeepPathsLiteral()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    // The path is one argument after the end of the switches, with wildcards off and an empty password.
    QCOMPARE(arguments.last(), path);
    QCOMPARE(arguments.at(arguments.size() - 2), QStringLiteral("--"));
    QVERIFY(arguments.contains(QStringLiteral("-spd")));
    // The path appears exactly once, so it was not also passed before the "--".
    QCOMPARE(arguments.count(path), 1);
    QVERIFY(arguments.contains(QStringLiteral("-p")));
}

void TestRar2Zip::failureReasonsFromArchiverMessages_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("reason");
    using namespace Convert::Reason;
    // Each row maps archiver output to one reason. Where several messages appear, the more
    // specific one wins: a missing volume over the data error it causes, and a password only when
    // the output points to encryption.
    QTest::newRow("header encrypted") << QByteArray("Cannot open encrypted archive. Wrong password?\nERROR: /a.rar")
                                      << reasonText(kPassword);
    QTest::newRow("data encrypted") << QByteArray("ERROR: Data Error in encrypted file. Wrong password? : b.txt")
                                    << reasonText(kPassword);
    // A password prompt met by end of input, as happens with input from the null device, counts as
    // a password failure.
    QTest::newRow("prompt at end of input")
        << QByteArray("Enter password (will not be echoed):\nBreak signaled") << reasonText(kPassword);
    // A data error with a listing that shows "Encrypted = -" is damage, not a wrong password.
    QTest::newRow("listing shows no encryption")
        << QByteArray("Encrypted = -\nERROR: Data Error : x.bin") << reasonText(kDamaged);
    QTest::newRow("dangerous link") << QByteArray("ERROR: Dangerous link path was ignored : up : ..")
                                    << reasonText(kUnsafe);
    QTest::newRow("missing volume") << QByteArray("ERROR = Missing volume : a.part2.rar\nERROR: Data Error : f")
                                    << reasonText(kMissingVolume);
    QTest::newRow("not an archive") << QByteArray("ERROR: /x.rar\nCannot open the file as archive")
                                    << reasonText(kNotArchive);
    // A full disk (errno 28) means the work folder could not be written, which is reported apart
    // from damage.
    QTest::newRow("disk full") << QByteArray("ERROR: errno=28 : No space left on device : big.bin")
                               << reasonText(kCannotWriteWork);
    QTest::newRow("crc") << QByteArray("ERROR: CRC Failed : a.txt") << reasonText(kDamaged);
    QTest::newRow("unsupported method")
        << QByteArray("ERROR: Unsupported Method : d/f\nERROR: Unsupported Method : x") << reasonText(kUnsupportedMethod);
}

void TestRar2Zip::failureReasonsFromArchiverMessages()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, reason);
    QCOMPARE(SevenZip::failureReason(output), reason);
}

void TestRar2Zip::listingReadInAnyPieces()
{
    // "a = b.txt" puts the listing's own separator inside a name, so a line must be split at its
    // first " = " only.
    const QList<Entry> entries{
        {.name = QStringLiteral("a = b.txt"), .data = "equals in a name"},
        {.name = QStringLiteral("sub"), .kind = Entry::Dir},
        {.name = QStringLiteral("sub/ünï 名.bin"), .data = QByteArray(3000, 'x')},
        {.name = QStringLiteral("link"), .kind = Entry::Symlink, .data = "sub"},
    };
    const QString rar = rarfixture::writeRar(m_scratch->filePath(QStringLiteral("pieces")), entries).value(0);
    const QByteArray output = technicalListing(rar);
    QVERIFY(!output.isEmpty());
    // Flattens a listing into its type plus one line per entry, with -1 for a missing CRC, so that
    // two parses compare as string lists.
    const auto describe = [](const Convert::Listing& listing) {
        QStringList lines{listing.type};
        for (const Convert::ListedEntry& e : listing.entries)
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(e.path)
                         .arg(e.size)
                         .arg(e.crc ? qint64(*e.crc) : -1)
                         .arg(e.folder)
                         .arg(e.symlink)
                         .arg(e.linkTarget);
        return lines;
    };
    const QStringList whole = describe(Convert::parseListing(output));
    QCOMPARE(whole.size(), 1 + entries.size());
    // The file's line: size 16 is the length of "equals in a name", it is neither folder nor link,
    // and it has no link target.
    QVERIFY(whole.contains(QStringLiteral("a = b.txt|16|%1|0|0|").arg(crc32(QByteArray("equals in a name")))));
    // The archiver's pipe may cut its output anywhere, a name's UTF-8 included.
    for (const qsizetype piece : {1, 2, 7, 64, 4096}) {
        // Each piece size must parse to exactly the whole-output result, including pieces of 1 and
        // 2 bytes that cut the second name's multi-byte characters.
        Convert::ListingReader reader;
        for (qsizetype at = 0; at < output.size(); at += piece)
            reader.feed(output.mid(at, piece));
        QCOMPARE(describe(reader.finish()), whole);
        // messages() keeps lines that are not entry fields, such as the archive's type, and never
        // the fields of an entry.
        QVERIFY(reader.messages().contains("Type = Rar5"));
        QVERIFY(!reader.messages().contains("Path = a = b.txt"));
    }
}

void TestRar2Zip::zipListingMustMatchTheSource_data()
{
    // What was written, and the fact the ZIP's listing shows differently.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("difference"); // empty: none
    QTest::newRow("the same") << QString() << QString();
    QTest::newRow("another name") << "path" << "expected a/x, found a/y";
    QTest::newRow("a folder") << "folder" << "a/x changed its type";
    QTest::newRow("a link") << "link" << "a/x changed its type";
    QTest::newRow("size") << "size" << "a/x changed its data";
    QTest::newRow("CRC") << "crc" << "a/x changed its data";
    QTest::newRow("no CRC") << "no crc" << "a/x changed its data";
    QTest::newRow("mode") << "mode" << "a/x changed its mode";
    // A listing that shows no mode is no difference.
    QTest::newRow("no mode listed") << "no mode" << QString();
    QTest::newRow("time, by a second") << "seconds" << "a/x changed its time";
    // Times compare in 100 ns steps: adding 100 to 123456700 gives 123456800, another step, while
    // adding 99 gives 123456799, still the same step.
    QTest::newRow("time, by 100 ns") << "100ns" << "a/x changed its time";
    QTest::newRow("time, below 100 ns") << "99ns" << QString();
    QTest::newRow("encrypted, though written plain") << "encrypted" << "a/x changed its encryption";
    // AE-2 lists no CRC: the test under the password checks the data instead.
    QTest::newRow("encrypted, no CRC listed") << "AE-2" << QString();
}

void TestRar2Zip::zipListingMustMatchTheSource()
{
    QFETCH(QString, change);
    QFETCH(QString, difference);
    // want holds path, kind, size 3, CRC 0xCAFE, mode 0644 and the time. got starts equal to it
    // field for field, so the first row finds no difference and each other row changes one field.
    Convert::Expected want{QStringLiteral("a/x"), Zip::Kind::File, 3, 0xCAFE, 0644, {1700000000, 123456700}};
    Convert::ListedEntry got;
    got.path = want.path;
    got.size = 3;
    got.crc = 0xCAFE;
    got.mode = 0644;
    got.modified = Convert::Timestamp{1700000000, 123456700};
    if (change == QLatin1String("path"))
        got.path = QStringLiteral("a/y");
    else if (change == QLatin1String("folder"))
        got.folder = true;
    else if (change == QLatin1String("link"))
        got.symlink = true;
    else if (change == QLatin1String("size"))
        got.size = 4;
    else if (change == QLatin1String("crc"))
        got.crc = 0xBEEF;
    else if (change == QLatin1String("no crc"))
        got.crc.reset();
    else if (change == QLatin1String("mode"))
        got.mode = 0755;
    else if (change == QLatin1String("no mode"))
        got.mode.reset();
    else if (change == QLatin1String("seconds"))
        got.modified->seconds += 1;
    else if (change == QLatin1String("100ns"))
        got.modified->nanoseconds += 100;
    else if (change == QLatin1String("99ns"))
        got.modified->nanoseconds += 99;
    else if (change == QLatin1String("encrypted"))
        got.encrypted = true;
    else if (change == QLatin1String("AE-2")) {
        // With a password expected, an encrypted entry listing a CRC of 0 is accepted.
        want.password = "secret";
        got.encrypted = true;
        got.crc = 0;
    }
    QCOMPARE(Convert::difference(want, got), difference);
}

void TestRar2Zip::testHalvesKeepANameTogether_data()
{
    // Entries as "name:kind:size[:password]" (kind f, d or l; all deflated but "s", a stored file); halves as
    // "names|names", empty: one test.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("halves");
    // testHalves is given a threshold of 100: a total of 20 bytes is below it, so there is no
    // split.
    QTest::newRow("too little data") << QStringList{"a:f:10", "b:f:10"} << QString();
    // Both entries share one name and must stay together, so no split is possible.
    QTest::newRow("one name") << QStringList{"a:f:100", "a:f:100"} << QString();
    // The split follows the data, not the count: 60 in the first half against 10 + 10 + 20 = 40 in
    // the second, rather than two and two.
    QTest::newRow("by data, not by count") << QStringList{"a:f:60", "b:f:10", "c:f:10", "d:f:20"} << "a|b c d";
    // a's two entries of 30 go together, giving 60 against b and c with 60.
    QTest::newRow("a name's entries together") << QStringList{"a:f:30", "b:f:30", "a:f:30", "c:f:30"} << "a|b c";
    // The folder adds nothing and stays out of both halves; the link's 10 counts, giving 50
    // against 10 + 40.
    QTest::newRow("folders carry no data, links do")
        << QStringList{"d:d:0", "d/a:f:50", "d/l:l:10", "d/b:f:40"} << "d/a|d/l d/b";
    QTest::newRow("one password") << QStringList{"a:f:50:p", "b:f:50:p"} << "a|b";
    // Entries under two different passwords are not split.
    QTest::newRow("two passwords") << QStringList{"a:f:50:p", "b:f:50:q"} << QString();
    // Stored plain data does not count: only b and c, 40 + 50 = 90, remain, which is below 100.
    QTest::newRow("stored data does not count") << QStringList{"a:s:500", "b:f:40", "c:f:50"} << QString();
    // Encrypted stored data counts: 500 against 500.
    QTest::newRow("unless encrypted") << QStringList{"a:s:500:p", "b:s:500:p"} << "a|b";
}

void TestRar2Zip::testHalvesKeepANameTogether()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, halves);
    std::deque<Convert::Expected> expected;
    for (const QString& entry : std::as_const(entries)) {
        const QStringList f = entry.split(QLatin1Char(':'));
        Convert::Expected e;
        e.path = f.at(0);
        e.kind = f.at(1) == QLatin1String("d")   ? Zip::Kind::Folder
                 : f.at(1) == QLatin1String("l") ? Zip::Kind::Symlink
                                                 : Zip::Kind::File;
        e.deflated = f.at(1) != QLatin1String("s");
        e.size = f.at(2).toLongLong();
        e.password = f.value(3).toUtf8();
        expected.push_back(e);
    }
    // testHalves gives either nothing or two lists of names; they are joined as "first|second",
    // with an empty string standing for no split.
    const auto split = Convert::testHalves(expected, 100);
    QCOMPARE(split ? split->first.join(QLatin1Char(' ')) + QLatin1Char('|') + split->second.join(QLatin1Char(' '))
                   : QString(),
             halves);
}

void TestRar2Zip::eitherHalfOfTheTestFailsTheCheck_data()
{
    QTest::addColumn<int>("bad"); // the file whose data no longer matches its CRC-32; -1: none
    QTest::newRow("all sound") << -1;
    QTest::newRow("first half") << 0;
    QTest::newRow("second half") << 3;
}

// The ZIP's listing agrees with what was written; only the test of the data can find the file whose CRC-32 is
// wrong, in whichever half it is.
void TestRar2Zip::eitherHalfOfTheTestFailsTheCheck()
{
    QFETCH(int, bad);
    const QString zipPath = m_scratch->filePath(QStringLiteral("halves.zip"));
    std::deque<Convert::Expected> expected;
    {
        Zip::Options options;
        // Stored, so the test reads back exactly the bytes written, and a CRC-32 with one bit
        // flipped fails it.
        options.level = Zip::Level::Store;
        Zip::StreamWriter writer(zipPath, options);
        for (int i = 0; i < 4; ++i) {
            const QByteArray data = QByteArray(1000, char('a' + i));
            Zip::Entry e;
            e.name = QStringLiteral("file%1").arg(i).toUtf8();
            e.size = data.size();
            e.permissions = 0644;
            e.modified = {1700000000, 0};
            // Taken as given: a wrong one is written as it is.
            e.crc32 = crc32(data) ^ (i == bad ? 1u : 0u);
            qsizetype at = 0;
            QVERIFY(writer.add(e, [&](char* buffer, qint64 max, Zip::ReadFailure*) -> qint64 {
                const qint64 n = std::min<qint64>(max, data.size() - at);
                std::memcpy(buffer, data.constData() + at, size_t(n));
                at += n;
                return n;
            }));
            // Counted as deflated, so that the halves are tested apart.
            expected.push_back(
                {QString::fromUtf8(e.name), Zip::Kind::File, e.size, *e.crc32, 0644, e.modified, {}, true});
        }
        const Zip::Result written = writer.finish({});
        QVERIFY2(written.ok(), qPrintable(written.errorText));
    }
    // With a threshold of 1 and four files of 1000 bytes, file0 falls in the first half and file3
    // in the second, so rows 0 and 3 put the bad file in different halves.
    const auto halves = Convert::testHalves(expected, 1);
    QVERIFY(halves && halves->first.contains(QStringLiteral("file0")) && halves->second.contains(QStringLiteral("file3")));
    const Convert::ZipCheckResult checked =
        Convert::checkZip(m_archiver, m_workRoot->path(), zipPath, expected, {.halvesFrom = 1});
    QCOMPARE(checked.failure.failed(), bad >= 0);
    if (bad >= 0)
        QCOMPARE(checked.failure.what, reasonText(Convert::Reason::kDamaged));
}

void TestRar2Zip::readBackRefusesWhatWasNotWritten_data()
{
    // How the ZIP differs from what was written (it stays whole for the archiver's test), and the difference
    // the read-back must name; empty: none.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("difference");
    QTest::newRow("as written") << QString() << QString();
    QTest::newRow("an entry missing") << "missing"
                                      << "l missing";
    QTest::newRow("an entry extra") << "extra"
                                    << "m not written";
    QTest::newRow("renamed") << "renamed"
                             << "expected d/a, found d/A";
    QTest::newRow("resized") << "resized"
                             << "d/b changed its data";
    QTest::newRow("another CRC-32, same size") << "crc"
                                               << "d/b changed its data";
    QTest::newRow("a file for a link, same data") << "type"
                                                  << "l changed its type";
    QTest::newRow("another mode") << "mode"
                                  << "d/b changed its mode";
    // The folder was expected without a mode; writing it with 0700 still counts as a change of
    // mode.
    QTest::newRow("a mode for one written by default") << "default mode"
                                                       << "d changed its mode";
    QTest::newRow("another time, by a second") << "time"
                                               << "d/b changed its time";
    QTest::newRow("another time, by 100 ns") << "100ns"
                                             << "d/b changed its time";
    // The patched rows write the same ZIP as expected and then change only d/a's stored mode or
    // time, after finish.
    QTest::newRow("the ZIP's mode patched") << "patched mode"
                                            << "d/a changed its mode";
    QTest::newRow("the ZIP's time patched") << "patched time"
                                            << "d/a changed its time";
}

// A sound ZIP written from a changed list of entries, or patched where the archiver's test does not look, is
// refused by the listing's comparison alone; so it is when the listing is compared before any test.
void TestRar2Zip::readBackRefusesWhatWasNotWritten()
{
    QFETCH(QString, change);
    QFETCH(QString, difference);
    // data is the file's bytes, or a link's target; a mode of nullopt means no mode is written.
    struct Item
    {
        QByteArray name;
        Zip::Kind kind;
        QByteArray data; // a link's target
        std::optional<quint16> mode;
        Zip::Time modified;
    };
    const QList<Item> expected{
        {"d/", Zip::Kind::Folder, {}, std::nullopt, {1700000000, 0}},
        {"d/a", Zip::Kind::File, TestSupport::noise(5000, 3), 0640, {1700000001, 123456700}},
        {"d/b", Zip::Kind::File, "bee", 0600, {1700000002, 0}},
        {"l", Zip::Kind::Symlink, "d/a", std::nullopt, {1700000003, 0}},
    };
    // Only written is edited; expected stays as listed, so the ZIP and the plan differ in exactly
    // the one field each row names.
    QList<Item> written = expected;
    if (change == QLatin1String("missing"))
        written.removeLast();
    else if (change == QLatin1String("extra"))
        written.append({"m", Zip::Kind::File, "more", 0644, {1700000004, 0}});
    else if (change == QLatin1String("renamed"))
        written[1].name = "d/A";
    else if (change == QLatin1String("resized"))
        written[2].data = "bees";
    else if (change == QLatin1String("crc"))
        written[2].data = "bed";
    else if (change == QLatin1String("type"))
        written[3].kind = Zip::Kind::File;
    else if (change == QLatin1String("mode"))
        written[2].mode = 0640;
    else if (change == QLatin1String("default mode"))
        written[0].mode = 0700;
    else if (change == QLatin1String("time"))
        written[2].modified.seconds += 1;
    else if (change == QLatin1String("100ns"))
        written[2].modified.nanoseconds += 100;

    // What was written and what is expected both come as the stream makes them.
    const auto entryOf = [](const Item& item) {
        Zip::Entry e;
        e.name = item.name;
        e.kind = item.kind;
        e.size = item.data.size();
        e.permissions = item.mode;
        e.modified = item.modified;
        return e;
    };
    const QString zipPath = m_scratch->filePath(QStringLiteral("crafted.zip"));
    Zip::StreamWriter writer(zipPath);
    for (const Item& item : std::as_const(written)) {
        qsizetype at = 0;
        QVERIFY(writer.add(entryOf(item), [&](char* buffer, qint64 max, Zip::ReadFailure*) -> qint64 {
            const qint64 n = std::min<qint64>(max, item.data.size() - at);
            std::memcpy(buffer, item.data.constData() + at, size_t(n));
            at += n;
            return n;
        }));
    }
    const Zip::Result result = writer.finish();
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    // Patching leaves the data alone, so the archiver's test still passes and only the listing
    // comparison can refuse the ZIP.
    if (change == QLatin1String("patched mode"))
        QVERIFY(ZipTest::patchZip(zipPath, "d/a", ZipTest::Patch::Mode));
    else if (change == QLatin1String("patched time"))
        QVERIFY(ZipTest::patchZip(zipPath, "d/a", ZipTest::Patch::Time));
    const Exclusions none;
    // A plan with no exclusions, filled with the expected entries, gives checkZip the list to
    // compare against.
    Convert::ZipPlan plan(none, {});
    for (const Item& item : expected) {
        Zip::Entry e = entryOf(item);
        // The plan's CRC-32 comes from the expected data, so the "crc" row (bee to bed, the same
        // size) differs only there.
        e.crc32 = crc32(item.data);
        plan.add(e);
    }

    // Both orders must give the same outcome, whether the listing is compared after the archiver's
    // test or before any test.
    for (const bool listFirst : {false, true}) {
        const Convert::ZipCheckResult checked =
            Convert::checkZip(m_archiver, m_workRoot->path(), zipPath, plan.expected(), {.listFirst = listFirst});
        // A difference is reported as kMismatch, then ": ", then the difference text.
        QCOMPARE(checked.failure.what,
                 difference.isEmpty() ? QString() : reasonText(Convert::Reason::kMismatch) + ": " + difference);
    }
}

void TestRar2Zip::progressPercentagesInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("percents");
    // As the archiver writes them: each state over the last with backspaces; opening counts apart.
    const QByteArray bs(8, '\b');
    // The expected lists show that Open states and the scan are ignored, and that a value which
    // does not rise reports nothing: the bare 0% at first here, and 47% after 48% in the next row.
    QTest::newRow("unpack") << QByteArray("  0M Scan /x/" + bs + "  0% 256 Open" + bs + " 55% 38912 Open" + bs +
                                          "  0%" + bs + "  9% 7494 - folder08/note.txt" + bs + " 20% 14977 - a" + bs +
                                          "100% 70000 - z" + bs)
                            << QList<int>{9, 20, 100};
    QTest::newRow("carriage returns") << QByteArray("\r 12% 3\r 48% 9 - b\r 47%\r 90%\n") << QList<int>{12, 48, 90};
    // The '%' inside the name after " - " must not be read as a second percentage.
    QTest::newRow("a percent sign in a name") << QByteArray(" 7% 1 - 100% sure.txt\b\b") << QList<int>{7};
    QTest::newRow("no percentages") << QByteArray("Everything is Ok\nSize: 12\n") << QList<int>{};
}

void TestRar2Zip::progressPercentagesInAnyPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, percents);
    // Byte by byte every state is seen; in bigger pieces at least the last one.
    for (const qsizetype piece : {1, 3, 4096}) {
        ArchiverProgress progress;
        QList<int> seen;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            // feed returns true when a new percentage was read. With bigger pieces, several states
            // can arrive in one feed, so only the final percent() is checked for them.
            if (progress.feed(stream.mid(at, piece)))
                seen.append(progress.percent());
        }
        if (piece == 1)
            QCOMPARE(seen, percents);
        // Output with no percentages leaves percent() at 0.
        QCOMPARE(progress.percent(), percents.isEmpty() ? 0 : percents.last());
    }
}

void TestRar2Zip::contentReachesZipFaithfully_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("RAR5") << Format::Rar5;
    QTest::newRow("RAR4") << Format::Rar4;
}

void TestRar2Zip::contentReachesZipFaithfully()
{
    QFETCH(Format, format);
    // Entries cover a hidden file, a name beyond the Basic Multilingual Plane, an empty folder, a
    // nested file of 70003 bytes and a symlink, each with its own time, which is checked after
    // unpacking.
    const QList<Entry> entries{
        {.name = QStringLiteral("readme.txt"), .data = "hello\n", .mtime = at("2019-05-06T07:08:10.000Z")},
        {.name = QStringLiteral(".hidden"), .data = "secret", .mtime = at("2020-01-02T03:04:06.000Z")},
        {.name = QStringLiteral("ünï 名 😀.txt"), .data = "unicode", .mtime = at("2021-02-03T04:05:06.000Z")},
        {.name = QStringLiteral("sub"), .kind = Entry::Dir, .mtime = at("2018-01-01T00:00:00.000Z")},
        {.name = QStringLiteral("sub/deep/data.bin"),
         .data = QByteArray(70000, '\x5a') + "end",
         .mtime = at("2017-07-07T07:07:08.000Z")},
        {.name = QStringLiteral("empty"), .kind = Entry::Dir, .mtime = at("2016-06-06T06:06:06.000Z")},
        {.name = QStringLiteral("link"), .kind = Entry::Symlink, .data = "sub/deep/data.bin"},
    };
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("faithful")), entries, {.format = format});
    QCOMPARE(written.size(), 1);
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    // The output folder ends in a slash, yet the ZIP path must hold a single one.
    const Result result = convert(written.first(), out + QLatin1Char('/'));
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    QCOMPARE(result.zipPath, out + QStringLiteral("/faithful.zip"));
    QCOMPARE(ConvertTest::entriesBelow(out), QStringList{QStringLiteral("faithful.zip")});

    const QString unzipped = unzip(result.zipPath);
    QVERIFY(!unzipped.isEmpty());
    // sub/deep appears although the archive lists no folder for it; extraction makes it from the
    // file's path.
    QCOMPARE(ConvertTest::entriesBelow(unzipped), (QStringList{".hidden", "empty", "link", "readme.txt", "sub",
                                                               "sub/deep", "sub/deep/data.bin", "ünï 名 😀.txt"}));
    for (const Entry& e : entries) {
        const QFileInfo info(unzipped + QLatin1Char('/') + e.name);
        if (e.kind == Entry::Symlink) {
            QVERIFY(info.isSymLink());
            QCOMPARE(linkTarget(info.filePath()), e.data);
            continue;
        }
        if (e.kind == Entry::File) {
            QFile f(info.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), e.data);
        }
        QVERIFY(info.exists());
        // Files and folders alike must keep their source time, compared in UTC; the link was
        // handled above and skipped.
        QCOMPARE(info.lastModified().toUTC(), e.mtime);
    }
    // The non-ASCII name must carry the UTF-8 flag; the empty folder may be stored with or without
    // a trailing slash.
    const QMap<QString, bool> flags = utf8Flags(result.zipPath);
    QCOMPARE(flags.value(QStringLiteral("ünï 名 😀.txt")), true);
    QVERIFY(flags.contains(QStringLiteral("empty/")) || flags.contains(QStringLiteral("empty")));
}

void TestRar2Zip::anyArchiveConverts_data()
{
    QTest::addColumn<QString>("name");      // the source file, made in the source folder
    QTest::addColumn<QStringList>("maker"); // program and arguments, run in the tree's folder; "{}" is the source
    QTest::addColumn<QString>("zip");       // the ZIP expected beside it; empty when refused
    QTest::addColumn<QString>("reason");

    // Marker that the test replaces with the staged archiver's path.
    const QString a = QStringLiteral("{archiver}");
    const QStringList tree{QStringLiteral("a.txt"), QStringLiteral("sub"), QStringLiteral(".hidden")};
    // Archives the tree with the given type switch and -bd; "{}" is replaced by the source path
    // before the run.
    const auto archiver = [&](const char* type) {
        return QStringList{a,
                           QStringLiteral("a"),
                           QString::fromLatin1(type),
                           QStringLiteral("-bd"),
                           QStringLiteral("--"),
                           QStringLiteral("{}")} +
               tree;
    };
    const auto tar = [&](const char* compress, const QStringList& names) {
        return QStringList{QStringLiteral("tar"), QString::fromLatin1(compress), QStringLiteral("-cf"),
                           QStringLiteral("{}")} +
               names;
    };
    const QStringList dot{QStringLiteral(".")}; // lists as "." and "./a.txt"
    QTest::newRow("7z") << "tree.7z" << archiver("-t7z") << "tree.zip"
                        << "";
    // Never over its source: the ZIP takes the next free name.
    QTest::newRow("zip") << "tree.zip" << archiver("-tzip") << "tree (2).zip"
                         << "";
    QTest::newRow("tar") << "tree.tar" << archiver("-ttar") << "tree.zip"
                         << "";
    // The rows that archive "." add a leading "." entry; the unpacked ZIP must still equal the
    // source tree exactly.
    QTest::newRow("tar of .") << "tree.tar" << tar("--no-auto-compress", dot) << "tree.zip"
                              << "";
    // Both .tar.gz and .tgz must lead to the tree inside, not to the single .tar that the
    // compressed file holds.
    QTest::newRow("tar.gz") << "tree.tar.gz" << tar("--gzip", tree) << "tree.zip"
                            << "";
    QTest::newRow("tar.gz of .") << "tree.tar.gz" << tar("--gzip", dot) << "tree.zip"
                                 << "";
    QTest::newRow("tgz") << "tree.tgz" << tar("--gzip", tree) << "tree.zip"
                         << "";
    QTest::newRow("tar.xz") << "tree.tar.xz" << tar("--xz", tree) << "tree.zip"
                            << "";
    QTest::newRow("tar.bz2") << "tree.tar.bz2" << tar("--bzip2", tree) << "tree.zip"
                             << "";
    QTest::newRow("tar.zst") << "tree.tar.zst" << tar("--zstd", dot) << "tree.zip"
                             << "";
    // One file, compressed: the ZIP holds that file.
    QTest::newRow("gz of one file") << "a.txt.gz"
                                    << QStringList{a,
                                                   QStringLiteral("a"),
                                                   QStringLiteral("-tgzip"),
                                                   QStringLiteral("-bd"),
                                                   QStringLiteral("--"),
                                                   QStringLiteral("{}"),
                                                   QStringLiteral("a.txt")}
                                    << "a.txt.zip"
                                    << "";
    // An empty maker writes plain text where the archive would be.
    QTest::newRow("no archive") << "tree.7z" << QStringList() << "" << reasonText(Convert::Reason::kNotArchive);
    // A hard link whose target is not in the archive would take its data from outside it.
    QTest::newRow("tar with a hard link to a name not in it")
        << "tree.tar"
        << QStringList{QStringLiteral("bash"), QStringLiteral("-c"),
                       QStringLiteral("ln a.txt copy.txt && tar --no-auto-compress -cf {} a.txt copy.txt && "
                                      "tar --delete -f {} a.txt")}
        << "" << reasonText(Convert::Reason::kUnsafe);
    // Writes a hard link whose target starts with "../", outside the archive's tree.
    QTest::newRow("tar with a hard link climbing out")
        << "tree.tar"
        << QStringList{QStringLiteral("python3"), QStringLiteral("-c"),
                       QStringLiteral("import io, sys, tarfile\n"
                                      "t = tarfile.open(sys.argv[1], 'w')\n"
                                      "f = tarfile.TarInfo('a.txt'); f.size = 6; t.addfile(f, io.BytesIO(b'alpha\\n'))\n"
                                      "h = tarfile.TarInfo('copy.txt'); h.type = tarfile.LNKTYPE; h.linkname = '../a.txt'\n"
                                      "t.addfile(h); t.close()"),
                       QStringLiteral("{}")}
        << "" << reasonText(Convert::Reason::kUnsafe);
}

void TestRar2Zip::anyArchiveConverts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, maker);
    QFETCH(QString, zip);
    QFETCH(QString, reason);
    const QString treeFolder = m_scratch->filePath(QStringLiteral("tree"));
    const QString srcFolder = m_scratch->filePath(QStringLiteral("src"));
    // sub/empty is an empty folder; comparing the unpacked ZIP with the tree checks that it
    // survives.
    QVERIFY(QDir().mkpath(treeFolder + QStringLiteral("/sub/empty")) && QDir().mkpath(srcFolder));
    const QMap<QString, QByteArray> files{{QStringLiteral("a.txt"), "alpha\n"},
                                          {QStringLiteral(".hidden"), "hidden"},
                                          {QStringLiteral("sub/b.bin"), QByteArray(50000, 'b') + "end"}};
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeFile(treeFolder + QLatin1Char('/') + it.key(), it.value()));
    const QString source = srcFolder + QLatin1Char('/') + name;
    if (maker.isEmpty()) {
        QVERIFY(writeFile(source, "plain text, no archive\n"));
    } else {
        // A row whose maker program or compressor is not installed is skipped rather than failed;
        // the staged archiver is always present.
        QString program = maker.takeFirst();
        if (program == QLatin1String("{archiver}"))
            program = m_archiver;
        else if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("the program that makes this archive is not installed");
        for (const char* tool : {"gzip", "xz", "bzip2", "zstd"}) {
            if (maker.contains(QStringLiteral("--") + QLatin1String(tool)) &&
                QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("the compressor is not installed");
        }
        maker.replaceInStrings(QStringLiteral("{}"), source);
        QProcess p;
        p.setWorkingDirectory(treeFolder);
        p.start(program, maker);
        // The maker must exit normally with code 0, or the row fails before anything is converted.
        QVERIFY(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
    }
    // The source's hash before and after shows that converting never writes to it, in refused rows
    // too.
    const QByteArray before = sha256(source);

    const Result result = convert(source, srcFolder);
    QCOMPARE(sha256(source), before);
    if (zip.isEmpty()) {
        QVERIFY(result.end != JobEnd::Converted);
        QCOMPARE(result.reason, reason);
        // A refused row leaves only the source in its folder: no ZIP and no partial file.
        QCOMPARE(ConvertTest::entriesBelow(srcFolder), QStringList{name});
        return;
    }
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    // The ZIP goes beside the source, since srcFolder is also the output; the "zip" row takes
    // "tree (2).zip" because "tree.zip" is the source itself.
    QCOMPARE(result.zipPath, srcFolder + QLatin1Char('/') + zip);
    // The tree itself, not the one tar a compressed tar holds.
    const QString unzipped = unzip(result.zipPath);
    QVERIFY(!unzipped.isEmpty());
    // A single compressed file unpacks to just that file, named without its .gz.
    if (name.endsWith(QLatin1String(".txt.gz"))) {
        QCOMPARE(ConvertTest::entriesBelow(unzipped), QStringList{QStringLiteral("a.txt")});
        return;
    }
    QCOMPARE(ConvertTest::entriesBelow(unzipped), ConvertTest::entriesBelow(treeFolder));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(unzipped + QLatin1Char('/') + it.key());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), it.value());
    }
}

void TestRar2Zip::specialCharactersInPathsAreLiteral_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"");
    QTest::newRow("star") << QStringLiteral("a*");
    QTest::newRow("question mark") << QStringLiteral("a?");
    QTest::newRow("leading dash") << QStringLiteral("-y");
    QTest::newRow("backslash") << QStringLiteral("back\\slash");
    QTest::newRow("at sign") << QStringLiteral("@list");
}

void TestRar2Zip::specialCharactersInPathsAreLiteral()
{
    QFETCH(QString, name);
    // The same characters in every folder the archiver is given, and a decoy that a wildcard would pick.
    const QString folder = m_scratch->filePath(name + QStringLiteral(" in"));
    const QString out = m_scratch->filePath(name + QStringLiteral(" out"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(out));
    // The work root is moved under a folder with the same characters, so the paths used for
    // unpacking are covered too.
    m_workRoot = std::make_unique<QTemporaryDir>(m_scratch->filePath(name + QStringLiteral(" work-XXXXXX")));
    QVERIFY(m_workRoot->isValid());
    // ab.rar is the decoy: "a*.rar" or "a?.rar", read as a wildcard, would match it. The ZIP must
    // hold only real.txt from the named archive.
    QVERIFY(!rarfixture::writeRar(folder + QStringLiteral("/ab"), {{.name = "decoy.txt", .data = "no"}}).isEmpty());
    const QStringList written =
        rarfixture::writeRar(folder + QLatin1Char('/') + name, {{.name = "real.txt", .data = "yes"}});
    // writeRar returns the paths it wrote, here one with ".rar" appended.
    QCOMPARE(written, QStringList{folder + QLatin1Char('/') + name + QStringLiteral(".rar")});

    const Result result = convert(written.first(), out);
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    QCOMPARE(result.zipPath, out + QLatin1Char('/') + name + QStringLiteral(".zip"));
    QCOMPARE(ConvertTest::entriesBelow(out), QStringList{name + QStringLiteral(".zip")});
    const Convert::Listing zip = ConvertTest::list(m_archiver, result.zipPath);
    QCOMPARE(zip.entries.size(), 1);
    QCOMPARE(zip.entries.first().path, QStringLiteral("real.txt"));
    QCOMPARE(zip.entries.first().size, 3);
}

void TestRar2Zip::prefilledWorkFolderNeverReachesZip()
{
    // Leftovers of an earlier call, hidden ones and read-only ones included, under every name in the work root.
    const QString root = m_workRoot->path();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/unpack/old/.deep")));
    QVERIFY(writeFile(root + QStringLiteral("/unpack/stale.txt"), "stale"));
    QVERIFY(writeFile(root + QStringLiteral("/unpack/old/.deep/.stale"), "stale"));
    // old loses its owner's write permission, so the entries inside it cannot be removed by an
    // ordinary user; the test expects them untouched in any case.
    QFile::setPermissions(root + QStringLiteral("/unpack/old"), QFile::ReadOwner | QFile::ExeOwner);
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("fresh")), {{.name = "new.txt", .data = "new"}});
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    // The leftovers are listed before the call and must be the same after it.
    const QStringList leftovers = ConvertTest::entriesBelow(root);

    const Result result = convert(written.first(), out);
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    const Convert::Listing zip = ConvertTest::list(m_archiver, result.zipPath);
    QCOMPARE(zip.entries.size(), 1);
    QCOMPARE(zip.entries.first().path, QStringLiteral("new.txt"));
    // The call unpacked elsewhere and left them alone; the run removes them with its work root.
    QCOMPARE(ConvertTest::entriesBelow(root), leftovers);
    // Write permission comes back first, or removeRecursively could not delete the entries under
    // old.
    QFile::setPermissions(root + QStringLiteral("/unpack/old"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // unpack is removed here so that cleanup's check for an empty work root holds.
    QVERIFY(QDir(root + QStringLiteral("/unpack")).removeRecursively());
}

void TestRar2Zip::existingZipsStayByteIdentical()
{
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("photos")), {{.name = "a.jpg", .data = "jpeg"}});
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Neither file is a real ZIP; both must stay byte for byte, and the new ZIP takes the first
    // free number, 3.
    QVERIFY(writeFile(out + QStringLiteral("/photos.zip"), "not even a zip"));
    QVERIFY(writeFile(out + QStringLiteral("/photos (2).zip"), "mine too"));
    const QByteArray first = sha256(out + QStringLiteral("/photos.zip"));
    const QByteArray second = sha256(out + QStringLiteral("/photos (2).zip"));

    const Result result = convert(written.first(), out);
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    QCOMPARE(result.zipPath, out + QStringLiteral("/photos (3).zip"));
    QCOMPARE(sha256(out + QStringLiteral("/photos.zip")), first);
    QCOMPARE(sha256(out + QStringLiteral("/photos (2).zip")), second);
    QCOMPARE(ConvertTest::entriesBelow(out), (QStringList{"photos (2).zip", "photos (3).zip", "photos.zip"}));

    // The same archive again finds its ZIP; another one of the same name goes beside all of them.
    const Result again = convert(written.first(), out);
    // The same archive again finds photos (3).zip as its ZIP and reports AlreadyConverted. The
    // other archive of the same name, with different data, takes 4.
    QCOMPARE(again.end, JobEnd::AlreadyConverted);
    QCOMPARE(again.zipPath, out + QStringLiteral("/photos (3).zip"));
    QVERIFY(QDir().mkpath(m_scratch->filePath(QStringLiteral("other"))));
    const QStringList other =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("other/photos")), {{.name = "a.jpg", .data = "JPEG"}});
    QCOMPARE(convert(other.first(), out).zipPath, out + QStringLiteral("/photos (4).zip"));
    QCOMPARE(ConvertTest::list(m_archiver, out + QStringLiteral("/photos (4).zip")).entries.size(), 1);
}

void TestRar2Zip::foundZipCountsOnlyOnceVerified_data()
{
    // How the ZIP under the job's name was changed since it was written; whether the job then converts anew.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("converts");
    QTest::newRow("sound") << QString() << QByteArray() << false;
    QTest::newRow("a data byte changed") << "data" << QByteArray("pages/01.bin") << true;
    QTest::newRow("another mode") << "mode" << QByteArray("pages/01.bin") << true;
    // win.txt comes from a Windows host, so the source gives it no mode; a mode patched into the
    // ZIP still counts as a difference.
    QTest::newRow("another mode, the source keeping none") << "mode" << QByteArray("win.txt") << true;
    QTest::newRow("another time") << "time" << QByteArray("pages/01.bin") << true;
}

// A ZIP found under the job's name counts only after the checks a new one passes: the job converts into the
// next name when the found one fails its test or differs in a mode or a time, and a dry run says so first.
void TestRar2Zip::foundZipCountsOnlyOnceVerified()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, entry);
    QFETCH(bool, converts);
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("photos")),
                             {{.name = "pages", .kind = Entry::Dir},
                              {.name = "pages/01.bin", .data = TestSupport::noise(3000, 5)},
                              {.name = "win.txt", .data = "windows", .host = rarfixture::Host::Windows}});
    QCOMPARE(written.size(), 1);
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const Result first = convert(written.first(), out);
    QVERIFY2(first.end == JobEnd::Converted, qPrintable(first.reason));
    QCOMPARE(first.zipPath, out + QStringLiteral("/photos.zip"));
    if (change == QLatin1String("data"))
        QVERIFY(ZipTest::patchZip(first.zipPath, entry, ZipTest::Patch::DataByte));
    else if (change == QLatin1String("mode"))
        QVERIFY(ZipTest::patchZip(first.zipPath, entry, ZipTest::Patch::Mode));
    else if (change == QLatin1String("time"))
        QVERIFY(ZipTest::patchZip(first.zipPath, entry, ZipTest::Patch::Time));
    const QByteArray found = sha256(first.zipPath);
    // next is where each run must end: the found ZIP when it is sound, otherwise photos (2).zip.
    const QString next = converts ? out + QStringLiteral("/photos (2).zip") : first.zipPath;

    // The dry run must name the same path and make the same decision, WouldConvert or
    // AlreadyConverted, and write nothing: out still holds only photos.zip.
    const Result dry = Convert::Rar2Zip(
        written.first(), out, {.archiver = m_archiver, .workRoot = m_workRoot->path(), .dryRun = true}, m_prompts);
    QVERIFY2(dry.reason.isEmpty(), qPrintable(dry.reason));
    QCOMPARE(dry.end == JobEnd::WouldConvert, converts);
    QCOMPARE(dry.end == JobEnd::AlreadyConverted, !converts);
    QCOMPARE(dry.zipPath, next);
    QCOMPARE(ConvertTest::entriesBelow(out), QStringList{QStringLiteral("photos.zip")});

    const Result again = convert(written.first(), out);
    QVERIFY2(again.reason.isEmpty(), qPrintable(again.reason));
    QCOMPARE(again.end == JobEnd::Converted, converts);
    QCOMPARE(again.end == JobEnd::AlreadyConverted, !converts);
    QCOMPARE(again.zipPath, next);
    // The found ZIP, patched or not, is never overwritten.
    QCOMPARE(sha256(first.zipPath), found);
    // The new ZIP is the one the next run finds.
    const Result third = convert(written.first(), out);
    QCOMPARE(third.end, JobEnd::AlreadyConverted);
    QCOMPARE(third.zipPath, next);
}

void TestRar2Zip::numberedNameShortenedToFit_data()
{
    // Stems of 251 bytes: "STEM.zip" takes the longest name (255 bytes), "STEM (2).zip" would not fit.
    QTest::addColumn<QByteArray>("stem");
    QTest::addColumn<QByteArray>("shortened"); // the stem of the numbered names
    // 251 + " (2).zip" (8 bytes) makes 259, over 255, so the stem is cut to 247: 247 + 8 = 255.
    QTest::newRow("ASCII") << QByteArray(251, 'a') << QByteArray(247, 'a');
    // A cut at 247 would fall inside the three-byte character at bytes 246 to 248, so the stem
    // drops back to 246 whole bytes.
    QTest::newRow("three-byte character at the cut")
        << QByteArray(246, 'a') + "\xe2\x82\xac" + "bb" << QByteArray(246, 'a');
    // The four-byte character covers bytes 245 to 248, so the cut goes back to 245.
    QTest::newRow("four-byte character at the cut")
        << QByteArray(245, 'a') + "\xf0\x9f\x98\x80" + "bb" << QByteArray(245, 'a');
    // The two two-byte characters end exactly at byte 247, so both stay whole.
    QTest::newRow("two-byte characters ending at the cut")
        << QByteArray(243, 'a') + "\xc3\xa9\xc3\xa9" + "bbbb" << QByteArray(243, 'a') + "\xc3\xa9\xc3\xa9";
}

void TestRar2Zip::numberedNameShortenedToFit()
{
    QFETCH(QByteArray, stem);
    QFETCH(QByteArray, shortened);
    // Guards the row data: every stem is 251 bytes.
    QCOMPARE(stem.size(), 251);
    const QString in = m_scratch->filePath(QStringLiteral("in"));
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QStringList written =
        rarfixture::writeRar(in + QLatin1Char('/') + QString::fromUtf8(stem), {{.name = "a.txt", .data = "long"}});
    QCOMPARE(written.size(), 1);
    const QString taken = out + QLatin1Char('/') + QString::fromUtf8(stem + ".zip");
    // The plain name is already taken, so the job needs a numbered name, which must be shortened.
    QVERIFY(writeFile(taken, "already here"));

    const Result first = convert(written.first(), out);
    QVERIFY2(first.end == JobEnd::Converted, qPrintable(first.reason));
    QCOMPARE(first.zipPath, out + QLatin1Char('/') + QString::fromUtf8(shortened + " (2).zip"));
    // Another archive of the same name (the same one again would find its ZIP).
    QVERIFY(QDir().mkpath(in + QStringLiteral("/other")));
    const QStringList other = rarfixture::writeRar(in + QStringLiteral("/other/") + QString::fromUtf8(stem),
                                                   {{.name = "a.txt", .data = "LONG"}});
    QCOMPARE(other.size(), 1);
    const Result second = convert(other.first(), out);
    QVERIFY2(second.end == JobEnd::Converted, qPrintable(second.reason));
    // The next number reuses the same shortened stem.
    QCOMPARE(second.zipPath, out + QLatin1Char('/') + QString::fromUtf8(shortened + " (3).zip"));
    QCOMPARE(ConvertTest::list(m_archiver, second.zipPath).entries.size(), 1);
    QFile kept(taken);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("already here"));
}

void TestRar2Zip::zipIsNoMoreOpenThanItsSource_data()
{
    QTest::addColumn<int>("sourceMode");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("zipMode");
    // The ZIP's mode follows the source's read bits, not the umask: 0644 stays 0644 even under
    // 077, and 0600 stays 0600 with no umask.
    QTest::newRow("private") << 0600 << 022 << 0600;
    QTest::newRow("readable by all") << 0644 << 022 << 0644;
    QTest::newRow("readable by the group") << 0640 << 022 << 0640;
    QTest::newRow("private, no umask") << 0600 << 0 << 0600;
    QTest::newRow("readable by all, strict umask") << 0644 << 077 << 0644;
    // Execute and set-user-ID bits are dropped: 04755 becomes 0644.
    QTest::newRow("executable and set-user-ID bits dropped") << 04755 << 022 << 0644;
}

void TestRar2Zip::zipIsNoMoreOpenThanItsSource()
{
    QFETCH(int, sourceMode);
    QFETCH(int, umask);
    QFETCH(int, zipMode);
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("private")), {{.name = "a.txt", .data = "secret"}});
    QVERIFY(::chmod(QFile::encodeName(written.first()).constData(), mode_t(sourceMode)) == 0);
    // The umask is changed only for the call; the scope guard restores it even when a check
    // returns early.
    const mode_t oldMask = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([oldMask] { ::umask(oldMask); });
    const Result result = convert(written.first(), m_scratch->path());
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(result.zipPath).constData(), &info) == 0);
    // Compares all twelve permission bits (07777), including the set-ID and sticky bits.
    QCOMPARE(int(info.st_mode & 07777), zipMode);
}

void TestRar2Zip::failuresLeaveNoZip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("reason");
    using namespace Convert::Reason;
    for (const Format format : {Format::Rar5, Format::Rar4}) {
        const char* f = format == Format::Rar5 ? "RAR5" : "RAR4";
        // The first damaged entry is named, and in a set the volume it starts in.
        QTest::addRow("%s damaged", f) << "damaged" << format
                                       << reasonText(kDamaged) + QStringLiteral(": CRC failed in payload.bin");
        // In a set, the damaged entry's starting volume is named as well.
        QTest::addRow("%s damaged volume", f)
            << "damaged volume" << format
            << reasonText(kDamaged) + QStringLiteral(": CRC failed in payload.bin, which starts in set.part01.rar");
        // A truncated archive gives kDamaged alone, without naming an entry.
        QTest::addRow("%s truncated", f) << "truncated" << format << reasonText(kDamaged);
        // Removing the middle volume names the file that is missing.
        QTest::addRow("%s missing middle volume", f)
            << "missing middle" << format << reasonText(kMissingVolume) + QStringLiteral(": set.part02.rar");
        // Starting at the second volume of an intact set reports a missing volume without naming
        // one.
        QTest::addRow("%s later volume alone", f) << "later volume" << format << reasonText(kMissingVolume);
        QTest::addRow("%s encrypted", f) << "encrypted" << format << reasonText(kPassword);
        QTest::addRow("%s link climbing out", f) << "link out" << format << reasonText(kUnsafe);
        QTest::addRow("%s absolute link", f) << "link absolute" << format << reasonText(kUnsafe);
    }
    // A name holding "..\\" is refused as unsafe.
    QTest::newRow("RAR5 backslash name") << "backslash" << Format::Rar5 << reasonText(kUnsafe);
    QTest::newRow("not a RAR") << "text" << Format::Rar5 << reasonText(kNotArchive);
    QTest::newRow("7z compressed by a method the archiver lacks")
        << "unknown method" << Format::Rar5 << reasonText(kUnsupportedMethod);
    // The source path does not exist.
    QTest::newRow("missing file") << "missing" << Format::Rar5 << reasonText(kNotFound);
}

void TestRar2Zip::failuresLeaveNoZip()
{
    QFETCH(QString, kind);
    QFETCH(Format, format);
    QFETCH(QString, reason);
    const QString in = m_scratch->filePath(QStringLiteral("in"));
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QString base = in + QStringLiteral("/set");
    // payload.bin is 3007 bytes, so with volumes of 1200 bytes it spans several; the volume rows
    // check for at least three files.
    const QByteArray payload = QByteArray(3000, 'p') + "payload";
    QList<Entry> entries{{.name = "first.txt", .data = "first"}, {.name = "payload.bin", .data = payload}};
    rarfixture::Options options{.format = format};
    if (kind == QLatin1String("missing middle") || kind == QLatin1String("later volume") ||
        kind == QLatin1String("damaged volume"))
        options.volumeSize = 1200;
    if (kind == QLatin1String("encrypted"))
        entries[1].encrypted = true;
    if (kind == QLatin1String("link out"))
        entries.append(Entry{.name = "sub/up", .kind = Entry::Symlink, .data = "../../outside"});
    if (kind == QLatin1String("link absolute"))
        entries.append(Entry{.name = "abs", .kind = Entry::Symlink, .data = "/etc/passwd"});
    if (kind == QLatin1String("backslash"))
        entries.append(Entry{.name = "..\\escape.txt", .data = "x"});

    QStringList written = rarfixture::writeRar(base, entries, options);
    QVERIFY(!written.isEmpty());
    QString source = written.first();
    // The QVERIFY on the run of p's shows the payload's bytes appear as they are in the file.
    // Damage goes 100 bytes into that run, so the payload's CRC fails; truncation cuts 1000 bytes
    // after the run starts.
    if (kind == QLatin1String("damaged") || kind == QLatin1String("truncated") ||
        kind == QLatin1String("damaged volume")) {
        // In a set, the payload's second volume is damaged.
        QFile f(kind == QLatin1String("damaged volume") ? written.at(1) : source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("ppppp");
        QVERIFY(at > 0);
        if (kind != QLatin1String("truncated"))
            bytes[at + 100] = 'X';
        else
            bytes.truncate(at + 1000);
        // resize(0) then seek(0) rewrites the whole file with the edited bytes.
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    } else if (kind == QLatin1String("missing middle")) {
        QVERIFY(written.size() >= 3);
        QVERIFY(QFile::remove(written.at(1)));
    } else if (kind == QLatin1String("later volume")) {
        QVERIFY(written.size() >= 3);
        // The job starts at the second volume of an intact set.
        source = written.at(1);
    } else if (kind == QLatin1String("unknown method")) {
        // A 7z whose header (left uncompressed) names Zstandard, which this archiver lacks, in place of LZMA2.
        source = in + QStringLiteral("/method.7z");
        QProcess p;
        p.setWorkingDirectory(in);
        // -mhc=off leaves the 7z header uncompressed, so its coder entry can be found and edited
        // in place.
        p.start(m_archiver, {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-mhc=off"),
                             QStringLiteral("-m0=LZMA2"), source, QStringLiteral("--"), QFileInfo(written.first()).fileName()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const auto u64 = [&](qsizetype at) { return qFromLittleEndian<quint64>(bytes.constData() + at); };
        // The start header keeps the next header's offset, counted from the end of its 32 bytes,
        // at 12, its size at 20 and its CRC at 28; its own CRC at 8 covers bytes 12 to 31.
        const qsizetype headerAt = 32 + qsizetype(u64(12));
        QByteArray header = bytes.mid(headerAt, qsizetype(u64(20)));
        const qsizetype coder = header.indexOf(QByteArray("\x21\x21\x01", 3)); // an ID of 1 byte and properties
        QVERIFY(coder > 0);
        // The replacement is longer than the two bytes it replaces, so the header is appended
        // again after truncating, and its size and both CRCs are rewritten, making the archive
        // fail on its method rather than on a CRC.
        header.replace(coder, 2, QByteArray("\x24\x04\xf7\x11\x01", 5));
        bytes.truncate(headerAt);
        bytes += header;
        qToLittleEndian<quint64>(quint64(header.size()), bytes.data() + 20);
        qToLittleEndian<quint32>(crc32(header), bytes.data() + 28);
        qToLittleEndian<quint32>(crc32(bytes.mid(12, 20)), bytes.data() + 8);
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    } else if (kind == QLatin1String("text")) {
        source = in + QStringLiteral("/plain.rar");
        QVERIFY(writeFile(source, "just some text, not an archive\n"));
    } else if (kind == QLatin1String("missing")) {
        source = in + QStringLiteral("/nothing.rar");
    }
    // Hashes of every input file before and after show that a failed job changes none of them.
    QMap<QString, QByteArray> before;
    for (const QString& file : ConvertTest::entriesBelow(in))
        before.insert(file, sha256(in + QLatin1Char('/') + file));

    const Result result = convert(source, out);
    // On failure zipPath must be empty and out must hold nothing, no partial ZIP included.
    QVERIFY2(result.end != JobEnd::Converted, qPrintable(result.zipPath));
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.zipPath, QString());
    QCOMPARE(ConvertTest::entriesBelow(out), QStringList());
    QMap<QString, QByteArray> after;
    for (const QString& file : ConvertTest::entriesBelow(in))
        after.insert(file, sha256(in + QLatin1Char('/') + file));
    QCOMPARE(after, before);
}

void TestRar2Zip::unwritableOutputFolderFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("a file") << "file";
}

void TestRar2Zip::unwritableOutputFolderFails()
{
    QFETCH(QString, kind);
    // Permissions do not bind the superuser; a folder of a read-only file system does.
    const bool asRoot = ::geteuid() == 0;
    // As root, the read-only case writes into /proc, where no user can create files.
    const QString out = kind == QLatin1String("read-only") && asRoot ? QStringLiteral("/proc")
                                                                     : m_scratch->filePath(QStringLiteral("out"));
    if (kind == QLatin1String("read-only") && !asRoot) {
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(out, "in the way"));
    }
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("ok")), {{.name = "a.txt", .data = "a"}});

    const Result result = convert(written.first(), out);
    QVERIFY(result.end != JobEnd::Converted);
    // The system's own words come with the reason.
    QCOMPARE(result.failure.what, reasonText(Convert::Reason::kCannotWriteZip));
    QVERIFY(result.failure.systemError != 0);
    // The reason is the fixed text, ": ", and the system's text for the error kept in failure.
    QCOMPARE(result.reason, result.failure.what + QStringLiteral(": ") + systemErrorText(result.failure.systemError));
    // Exact system texts are checked only for the cases whose error is certain; the root case
    // checks only the general form above.
    if (kind == QLatin1String("read-only") && !asRoot)
        QCOMPARE(result.reason, reasonText(Convert::Reason::kCannotWriteZip) + QStringLiteral(": Permission denied"));
    else if (kind == QLatin1String("missing"))
        QCOMPARE(result.reason, reasonText(Convert::Reason::kCannotWriteZip) + QStringLiteral(": No such file or directory"));
    else if (kind == QLatin1String("file"))
        QCOMPARE(result.reason, reasonText(Convert::Reason::kCannotWriteZip) + QStringLiteral(": Not a directory"));
    if (kind == QLatin1String("read-only") && !asRoot) {
        QCOMPARE(ConvertTest::entriesBelow(out), QStringList());
        // Write permission is restored so the scratch folder can be removed.
        QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestRar2Zip::missingArchiverIsReported()
{
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("ok")), {{.name = "a.txt", .data = "a"}});
    // The archiver path lies inside a folder that does not exist, so starting it fails with "No
    // such file or directory".
    const Result result = Convert::Rar2Zip(
        written.first(), m_scratch->path(),
        {.archiver = m_scratch->filePath(QStringLiteral("none/7zzs")), .workRoot = m_workRoot->path()}, m_prompts);
    QVERIFY(result.end != JobEnd::Converted);
    QCOMPARE(result.reason, reasonText(Convert::Reason::kNoArchiver) + QStringLiteral(": No such file or directory"));
    // This failure also goes to the error report, exactly once.
    QCOMPARE(m_prompts.errorReports().size(), 1);
    QVERIFY2(m_prompts.errorReports().first().startsWith(
                 QStringLiteral("File not found\r\nin Kestrum2021/08/31.Convert.Rar2Zip at line 108\r\r")),
             qPrintable(m_prompts.errorReports().first()));
    // Nothing is written beside the source.
    QCOMPARE(ConvertTest::entriesBelow(m_scratch->path()), (QStringList{"ok.rar"}));
    // The case expects an error report, which cleanup would refuse, so the prompts are reset
    // before it runs.
    m_prompts.reset();
}

void TestRar2Zip::namesAsTheArchiveHoldsThem_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QList<QByteArray>>("names"); // raw, '/' separated; a trailing '/' makes a folder
    QTest::addColumn<QString>("reason");          // empty: converted, with every name byte for byte
    using namespace Convert::Reason;
    // Names with bytes that are not UTF-8, one of them a folder with a file inside; they must
    // reach the ZIP byte for byte.
    const QList<QByteArray> codePage{QByteArray("\x81") + "ber.txt", "dir\x94/", "dir\x94/f\xe9.txt", "plain.txt"};
    QTest::newRow("RAR4 code-page names") << Format::Rar4 << codePage << QString();
    QTest::newRow("RAR5 names that are not UTF-8") << Format::Rar5 << codePage << QString();
    // A control character makes a name unsafe, whatever the listing shows for it ('_', or a line's end).
    QTest::newRow("RAR5 names with a line feed and with '_'")
        << Format::Rar5 << QList<QByteArray>{"x\ny", "x_y"} << QString::fromLatin1(kUnsafe);
    QTest::newRow("RAR5 name ending in a carriage return")
        << Format::Rar5 << QList<QByteArray>{"a\r", "b"} << QString::fromLatin1(kUnsafe);
    QTest::newRow("RAR4 names with a line feed and with '_'")
        << Format::Rar4 << QList<QByteArray>{"x\ny", "x_y"} << QString::fromLatin1(kUnsafe);
    QTest::newRow("RAR4 Unicode name with a line feed")
        << Format::Rar4 << QList<QByteArray>{"d\xc3\xa9/x\ny\xe2\x82\xac", "b"} << QString::fromLatin1(kUnsafe);
    QTest::newRow("RAR4 Unicode names with '_'")
        << Format::Rar4 << QList<QByteArray>{"d\xc3\xa9_/x_y\xe2\x82\xac", "a_b"} << QString();
    // 251 + ".txt" makes 255 bytes; the next row's 252 makes 256.
    QTest::newRow("name as long as a folder entry may be")
        << Format::Rar5 << QList<QByteArray>{QByteArray(251, 'n') + ".txt"} << QString();
    // No file system stands between the archive and the ZIP: names of any length a ZIP holds are kept.
    QTest::newRow("name longer than a folder entry may be")
        << Format::Rar5 << QList<QByteArray>{QByteArray(252, 'n') + ".txt"} << QString();
    QTest::newRow("RAR4 name longer than a folder entry may be")
        << Format::Rar4 << QList<QByteArray>{"ok.txt", "sub/" + QByteArray(300, 'n')} << QString();
    // 25 folders of 200 bytes, each with its slash, make a path of 5025 bytes plus "f.txt", kept
    // although the system would refuse it.
    QByteArray deep;
    for (int i = 0; i < 25; ++i)
        deep += QByteArray(200, char('a' + i)) + '/';
    QTest::newRow("path longer than the system takes")
        << Format::Rar5 << QList<QByteArray>{"ok.txt", deep + "f.txt"} << QString();
    // 65535 is the most a ZIP's 16-bit name length holds. 65536 is refused, and so is a 65535-byte
    // folder whose trailing slash makes 65536.
    QTest::newRow("name as long as a ZIP holds")
        << Format::Rar5 << QList<QByteArray>{"ok.txt", QByteArray(65535, 'n')} << QString();
    QTest::newRow("name longer than a ZIP holds")
        << Format::Rar5 << QList<QByteArray>{"ok.txt", QByteArray(65536, 'n')} << reasonText(kNameTooLong);
    QTest::newRow("folder name longer than a ZIP holds")
        << Format::Rar5 << QList<QByteArray>{"ok.txt", QByteArray(65535, 'd') + '/'} << reasonText(kNameTooLong);
}

void TestRar2Zip::namesAsTheArchiveHoldsThem()
{
    QFETCH(Format, format);
    QFETCH(QList<QByteArray>, names);
    QFETCH(QString, reason);
    QList<Entry> entries;
    QMap<QByteArray, bool> expected;
    for (const QByteArray& name : names) {
        const bool folder = name.endsWith('/');
        Entry e{.name = QStringLiteral("unused"), .kind = folder ? Entry::Dir : Entry::File, .data = name + " data"};
        e.rawName = folder ? name.chopped(1) : name;
        // UTF-8 beyond ASCII goes into RAR4's Unicode form.
        const QString text = RawNames::decode(e.rawName);
        // For RAR4, a name that decodes to text without raw bytes and has a character beyond ASCII
        // goes into the Unicode form and is expected with the UTF-8 flag; every other name keeps
        // its raw bytes and no flag.
        if (format == Format::Rar4 && !RawNames::hasRawBytes(text) && text.toUtf8() != text.toLatin1()) {
            e.name = text;
            e.rawName.clear();
            expected.insert(name, true);
        }
        entries.append(e);
        if (!expected.contains(name))
            expected.insert(name, false);
    }
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("names")), entries, {.format = format});
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    const Result result = convert(written.first(), out);
    checkEnd(result, reason, out);
    // A failed check inside checkEnd returns only from checkEnd, so currentTestFailed is read here
    // to stop the case.
    if (QTest::currentTestFailed() || !reason.isEmpty())
        return;
    // Names that are not UTF-8 keep their bytes and go without the UTF-8 flag, the ZIP's code-page form.
    QCOMPARE(storedNames(result.zipPath), expected);
    QMap<QByteArray, quint32> crcs;
    // Each file's CRC is keyed by its name's raw bytes, recovered from the listing's text with
    // RawNames::encode, and must match its data, which ends with the name itself.
    for (const Convert::ListedEntry& e : ConvertTest::list(m_archiver, result.zipPath).entries) {
        if (!e.folder && e.crc)
            crcs.insert(RawNames::encode(e.path), *e.crc);
    }
    for (const Entry& e : entries) {
        if (e.kind == Entry::File)
            QCOMPARE(crcs.value(e.rawName.isEmpty() ? e.name.toUtf8() : e.rawName), crc32(e.data));
    }
}

void TestRar2Zip::namesAs7zAndCabHoldThem_data()
{
    QTest::addColumn<QString>("format");          // "7z" (made by the archiver) or "cab" (written here)
    QTest::addColumn<QList<QByteArray>>("names"); // '/' separated; a trailing '/' makes a folder
    QTest::addColumn<QString>("reason");          // empty: converted, with every name byte for byte
    using namespace Convert::Reason;
    // The listing shows a line feed as '_': the names come from the archive's own header.
    QTest::newRow("7z names with a line feed and with '_'")
        << "7z" << QList<QByteArray>{"x\ny", "x_y"} << QString::fromLatin1(kUnsafe);
    QTest::newRow("7z folder name with a line feed")
        << "7z" << QList<QByteArray>{"d\n/", "d\n/f_g"} << QString::fromLatin1(kUnsafe);
    QTest::newRow("7z names with '_'") << "7z" << QList<QByteArray>{"a_b", "d_/", "d_/f_g"} << QString();
    QTest::newRow("cab names with a line feed and with '_'")
        << "cab" << QList<QByteArray>{"x\ny", "x_y"} << QString::fromLatin1(kUnsafe);
    // Names without the cabinet's UTF-8 attribute, in code page 932 as Japanese tools write them.
    QTest::newRow("cab code-page 932 names")
        << "cab" << QList<QByteArray>{"\x93\xfa\x96\x7b\x8c\xea.txt", "d_/\x82\xa0.txt"} << QString();
    // U+30BD and U+8868 end in the byte of '\\', which the listing shows as a folder's end.
    QTest::newRow("cab code-page 932 name holding the byte of '\\'")
        << "cab" << QList<QByteArray>{"\x83\x5c\x95\x5c.txt"} << QString::fromLatin1(kUnsafe);
}

void TestRar2Zip::namesAs7zAndCabHoldThem()
{
    QFETCH(QString, format);
    QFETCH(QList<QByteArray>, names);
    QFETCH(QString, reason);
    const QString source = m_scratch->filePath(QStringLiteral("names.") + format);
    QMap<QByteArray, bool> expected;
    for (const QByteArray& name : names)
        expected.insert(name, false);
    if (format == QLatin1String("cab")) {
        // One cabinet, one folder of stored data, each file's bytes its name's.
        QByteArray files, data;
        for (const QByteArray& name : names) {
            // Each file record: size at 0, offset in the folder at 4, folder index 0 at 8, date at
            // 10, time 0 at 12, attributes at 14; then the name, with '\\' for '/', ending in a
            // zero.
            char fixed[16] = {};
            qToLittleEndian<quint32>(quint32(name.size()), fixed);
            qToLittleEndian<quint32>(quint32(data.size()), fixed + 4);
            qToLittleEndian<quint16>(0x5A21, fixed + 10); // a date
            qToLittleEndian<quint16>(0x20, fixed + 14);   // archive attribute; no UTF-8 one
            files += QByteArray(fixed, 16) + QByteArray(name).replace('/', '\\') + '\0';
            data += name;
        }
        // The header is 36 bytes and the one folder record 8, so the file records start at 44 and
        // the data block right after them.
        const quint32 filesAt = 36 + 8, dataAt = filesAt + quint32(files.size());
        char header[44] = {'M', 'S', 'C', 'F'};
        // The cabinet's size: everything up to the block, the block's 8-byte header, and the data.
        qToLittleEndian<quint32>(dataAt + 8 + quint32(data.size()), header + 8);
        qToLittleEndian<quint32>(filesAt, header + 16);
        header[24] = 3; // version 1.3
        header[25] = 1;
        qToLittleEndian<quint16>(1, header + 26); // folders
        qToLittleEndian<quint16>(quint16(names.size()), header + 28);
        // The folder record gives its first block's offset, one block, and compression 0, stored.
        qToLittleEndian<quint32>(dataAt, header + 36);
        qToLittleEndian<quint16>(1, header + 40); // data blocks in the folder, stored
        char block[8] = {};
        // The block's checksum stays 0; its compressed and uncompressed sizes are equal since it
        // is stored, so all names together must fit 16 bits.
        qToLittleEndian<quint16>(quint16(data.size()), block + 4);
        qToLittleEndian<quint16>(quint16(data.size()), block + 6);
        QVERIFY(writeFile(source, QByteArray(header, 44) + files + QByteArray(block, 8) + data));
    } else {
        const QString in = m_scratch->filePath(QStringLiteral("in"));
        QStringList top;
        for (const QByteArray& name : names) {
            // The names are made on disk with QFile::decodeName and only the top-level names are
            // passed, so the archiver adds the folders itself.
            const QString path = in + QLatin1Char('/') + QFile::decodeName(name);
            if (name.endsWith('/'))
                QVERIFY(QDir().mkpath(path));
            else
                QVERIFY(QDir().mkpath(QFileInfo(path).path()) && writeFile(path, name));
            const QString first = QFile::decodeName(name).section(QLatin1Char('/'), 0, 0);
            if (!top.contains(first))
                top.append(first);
        }
        QProcess p;
        p.setWorkingDirectory(in);
        p.start(m_archiver,
                QStringList{QStringLiteral("a"), QStringLiteral("-bd"), source, QStringLiteral("--")} + top);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
    }
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    const Result result = convert(source, out);
    checkEnd(result, reason, out);
    if (QTest::currentTestFailed() || !reason.isEmpty())
        return;
    // None of these names may produce a note.
    QCOMPARE(result.notes, QStringList());
    QCOMPARE(storedNames(result.zipPath), expected);
    // Each file's data is its name.
    const ZipDirectory::Directory zip = ZipDirectory::read(result.zipPath);
    QVERIFY(zip.read);
    QMap<QByteArray, quint32> crcs;
    for (const Convert::ListedEntry& e : ConvertTest::list(m_archiver, result.zipPath).entries) {
        if (!e.folder && e.crc)
            crcs.insert(RawNames::encode(e.path), *e.crc);
    }
    for (const QByteArray& name : names) {
        if (!name.endsWith('/'))
            QCOMPARE(crcs.value(name), crc32(name));
    }
}

void TestRar2Zip::listingTextMakesNoEntries_data()
{
    // The source: a ZIP that a Python body writes into z, or else a RAR5 archive of a.txt with this comment.
    QTest::addColumn<QByteArray>("python");
    QTest::addColumn<QByteArray>("rar5Comment");
    // What the ZIP must hold: every entry's name and comment in order, the archive comment, and the job's notes.
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<QByteArray>>("comments");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("reason"); // empty: converted

    // Text shaped like the listing: a closing brace, a dashed line and Path lines for a file, a
    // copy link and a symlink. Stored in a comment, it must stay comment text and never become
    // entries.
    const QByteArray entries = "}\n\n----------\nPath = evil\nSize = 4\n\nPath = copy.txt\nCopy Link = real.txt\n\n"
                               "Path = ln\nSymbolic Link = /etc/passwd\nAttributes = A lrwxrwxrwx\n";
    const QStringList none;
    QTest::newRow("ZIP archive comment holding entries")
        << "z.writestr('real.txt', b'real'); z.comment = " + pythonBytes("hello\n" + entries) << QByteArray()
        << QList<QByteArray>{"real.txt"} << QList<QByteArray>{""} << "hello\n" + entries << none << QString();
    QTest::newRow("ZIP archive comment with dashes alone")
        << QByteArray("z.writestr('real.txt', b'real'); z.comment = b'----------\\nPath = evil\\n'") << QByteArray()
        << QList<QByteArray>{"real.txt"} << QList<QByteArray>{""} << QByteArray("----------\nPath = evil\n") << none << QString();
    // Comments are compared byte for byte: CRLF, a zero byte and a missing final line break all
    // stay.
    QTest::newRow("ZIP comments as they are: CRLF, a zero, no last line break")
        << QByteArray("i = zipfile.ZipInfo('a.txt'); i.comment = b'a\\r\\nb\\x00c'; z.writestr(i, b'a'); "
                      "z.comment = b'x\\r\\n\\x00y'")
        << QByteArray() << QList<QByteArray>{"a.txt"} << QList<QByteArray>{QByteArray("a\r\nb\0c", 6)}
        << QByteArray("x\r\n\0y", 5) << none << QString();
    QTest::newRow("ZIP entry comment with blank lines and entries")
        << QByteArray("i = zipfile.ZipInfo('a.txt'); i.comment = b'one\\n\\nPath = b.txt\\nSize = 0\\n\\n'; "
                      "z.writestr(i, b'a')")
        << QByteArray() << QList<QByteArray>{"a.txt"} << QList<QByteArray>{"one\n\nPath = b.txt\nSize = 0\n\n"}
        << QByteArray() << none << QString();
    // A line feed in a name is a control character, as from every reader: never the listing's '_'.
    QTest::newRow("ZIP names with a line feed and with '_'")
        << QByteArray("z.writestr('x\\ny', b'1'); z.writestr('x_y', b'2')") << QByteArray() << QList<QByteArray>{}
        << QList<QByteArray>{} << QByteArray() << none << QString::fromLatin1(Convert::Reason::kUnsafe);
    QTest::newRow("ZIP name ending in a carriage return")
        << QByteArray("z.writestr('a\\r', b'1')") << QByteArray() << QList<QByteArray>{} << QList<QByteArray>{}
        << QByteArray() << none << QString::fromLatin1(Convert::Reason::kUnsafe);
    QTest::newRow("ZIP folder name with a line feed")
        << QByteArray("z.writestr('d\\n/', b''); z.writestr('d_/f', b'f')") << QByteArray() << QList<QByteArray>{}
        << QList<QByteArray>{} << QByteArray() << none << QString::fromLatin1(Convert::Reason::kUnsafe);
    // A name kept without the UTF-8 flag, in whatever code page wrote it (Japanese tools: code page 932).
    const auto codePageEntry = [](const QByteArray& name, int host) {
        return "i = type('Raw', (zipfile.ZipInfo,), {'_encodeFilenameFlags': lambda self: (" + pythonBytes(name) +
               ", 0)})('n'); i.create_system = " + QByteArray::number(host) + "; z.writestr(i, b'" + name.toHex() +
               "'); ";
    };
    const QByteArray japanese = "\x93\xfa\x96\x7b\x8c\xea.txt"; // U+65E5 U+672C U+8A9E in code page 932
    QTest::newRow("ZIP code-page 932 names without the UTF-8 flag")
        << codePageEntry(japanese, 0) + codePageEntry("\x82\xa0/", 11) + codePageEntry("\x82\xa0/\x83\x41.txt", 11)
        << QByteArray() << QList<QByteArray>{japanese, "\x82\xa0/", "\x82\xa0/\x83\x41.txt"}
        << QList<QByteArray>{"", "", ""} << QByteArray() << none << QString();
    // A UTF-8 name stored without the flag keeps its bytes as they are.
    QTest::newRow("ZIP UTF-8 name without the flag")
        << codePageEntry("\xe6\x97\xa5.txt", 3) << QByteArray() << QList<QByteArray>{"\xe6\x97\xa5.txt"}
        << QList<QByteArray>{""} << QByteArray() << none << QString();
    // U+30BD ends in the byte of '\\': never a folder, and a name a reader may take for one is unsafe.
    QTest::newRow("ZIP code-page 932 name holding the byte of '\\'")
        << codePageEntry("\x83\x5c\x95\x5c.txt", 0) << QByteArray() << QList<QByteArray>{} << QList<QByteArray>{}
        << QByteArray() << none << QString::fromLatin1(Convert::Reason::kUnsafe);
    QTest::newRow("RAR5 archive comment holding entries")
        << QByteArray() << "note\n" + entries << QList<QByteArray>{"a.txt"} << QList<QByteArray>{""}
        << "note\n" + entries << none << QString();
    // The listing shows none this long; the ZIP keeps its first 65,535 bytes, and says so.
    const QByteArray huge = TestSupport::noise(1 << 20, 5).toHex().left(1 << 20);
    QTest::newRow("RAR5 archive comment of 1 MiB")
        << QByteArray() << huge << QList<QByteArray>{"a.txt"} << QList<QByteArray>{""} << huge.left(65535)
        << QStringList{QStringLiteral("archive comment cut to the ZIP limit of 65535 bytes")} << QString();
}

void TestRar2Zip::listingTextMakesNoEntries()
{
    QFETCH(QByteArray, python);
    QFETCH(QByteArray, rar5Comment);
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QByteArray>, comments);
    QFETCH(QByteArray, comment);
    QFETCH(QStringList, notes);
    QFETCH(QString, reason);

    QString source;
    if (!python.isEmpty()) {
        const QString interpreter = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (interpreter.isEmpty())
            QSKIP("python3 is not installed: no ZIP fixture");
        source = m_scratch->filePath(QStringLiteral("source.zip"));
        // The row's code becomes the body of a with-block that opens z for writing, indented four
        // spaces; the ZIP's path arrives as sys.argv[1].
        const QByteArray script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    " +
                                  python + "\n";
        QProcess p;
        p.start(interpreter, {QStringLiteral("-c"), QString::fromUtf8(script), source});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    } else {
        const QStringList written = rarfixture::writeRar(m_scratch->filePath(QStringLiteral("source")),
                                                         {{.name = QStringLiteral("a.txt"), .data = "a"}},
                                                         {.format = Format::Rar5, .comment = rar5Comment});
        QCOMPARE(written.size(), 1);
        source = written.first();
    }
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    const Result result = convert(source, out);
    checkEnd(result, reason, out);
    if (QTest::currentTestFailed() || !reason.isEmpty())
        return;
    QCOMPARE(result.notes, notes);
    const ZipDirectory::Directory zip = ZipDirectory::read(result.zipPath);
    QVERIFY(zip.read);
    QList<QByteArray> gotNames, gotComments;
    // Records come in central directory order, so the names and comments check the order too.
    for (const ZipDirectory::Record& r : zip.records) {
        gotNames.append(r.name);
        gotComments.append(r.comment);
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotComments, comments);
    QCOMPARE(zip.comment, comment);
}

void TestRar2Zip::stopInAnyStepEndsEverythingItStarted_data()
{
    // The archiver's command and its last argument, as a shell pattern.
    QTest::addColumn<QString>("step");
    // From an encrypted 7z: only a ZIP that keeps the encryption is tested by the archiver, the others are read
    // back as they are written.
    QTest::addColumn<bool>("encrypted");
    // Each pattern matches "command:last argument": l:*.rar lists the source, x:* unpacks
    // anything, t:*.zip tests the ZIP, and l:*.zip lists it.
    QTest::newRow("listing") << "l:*.rar" << false;
    QTest::newRow("unpacking") << "x:*" << false;
    QTest::newRow("testing the encrypted ZIP") << "t:*.zip" << true;
    QTest::newRow("checking the ZIP") << "l:*.zip" << false;
}

void TestRar2Zip::stopInAnyStepEndsEverythingItStarted()
{
    QFETCH(QString, step);
    QFETCH(bool, encrypted);
    // The real archiver, except in one step, where a helper of its own keeps it busy.
    const QString pidFile = m_scratch->filePath(QStringLiteral("helper.pid"));
    const QString wrapper = m_scratch->filePath(QStringLiteral("archiver.sh"));
    // The script loops to its last argument. For the matching step it starts sleep 60 in the
    // background, writes its PID to pidFile, waits and exits 2; every other call runs the real
    // archiver with the same arguments.
    QVERIFY(writeFile(wrapper, QStringLiteral("#!/bin/sh\n"
                                              "for last; do :; done\n"
                                              "case \"$1:$last\" in\n"
                                              "%1) sleep 60 & echo $! > '%2'; wait; exit 2;;\n"
                                              "esac\n"
                                              "exec '%3' \"$@\"\n")
                                   .arg(step, pidFile, m_archiver)
                                   .toUtf8()));
    // Owner read and execute only; the script is run directly as the archiver.
    QVERIFY(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::ExeOwner));
    QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("stop")), {{.name = "a.txt", .data = "a"}});
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // No asking: the encrypted row's password is known, and the job has no one to answer
    // otherwise.
    Passwords passwords(m_prompts, false);
    if (encrypted) {
        const QString in = m_scratch->filePath(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(in));
        QVERIFY(writeFile(in + QStringLiteral("/a.txt"), "a"));
        written = QStringList{in + QStringLiteral("/locked.7z")};
        QProcess p;
        p.setWorkingDirectory(in);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(m_archiver, {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                             QStringLiteral("-psecret"), QStringLiteral("--"), written.first(), QStringLiteral("a.txt")});
        QVERIFY(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
        passwords.addKnown(QStringLiteral("secret"));
    }

    QTimer poll;
    // Every 5 ms the poll looks for the PID file; its trailing newline shows echo has finished,
    // and only then is a stop requested, so it lands while the helper runs.
    connect(&poll, &QTimer::timeout, this, [&] {
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly) && f.readAll().endsWith('\n'))
            Lifetime::requestStop();
    });
    poll.start(5);
    Result result;
    // The job runs on another thread so that the poll timer, which belongs to this thread, can
    // fire while the job waits.
    TestSupport::onThread([&] {
        result = Convert::Rar2Zip(written.first(), out,
                                  {.archiver = wrapper, .workRoot = m_workRoot->path(), .passwords = &passwords},
                                  m_prompts);
    });
    poll.stop();
    QCOMPARE(result.end, JobEnd::Stopped);
    QCOMPARE(result.reason, reasonText(Convert::Reason::kStopped));
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The helper's PID, read back from the file.
    const qint64 helper = f.readAll().trimmed().toLongLong();
    QVERIFY(helper > 0);
    // Signalled with its group; it ends as soon as it is scheduled.
    QTRY_VERIFY2(!TestSupport::processRuns(helper), "the archiver's own child outlived the stop");
    // No child of the test process may remain, and no ZIP may be left in out.
    QCOMPARE(TestSupport::childrenOf(QCoreApplication::applicationPid()), QList<qint64>());
    QCOMPARE(ConvertTest::entriesBelow(out), QStringList());
}

void TestRar2Zip::readBackBesideTheWrite_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain: read back beside the write") << false;
    QTest::newRow("encrypted: tested by the archiver") << true;
}

void TestRar2Zip::readBackBesideTheWrite()
{
    QFETCH(bool, encrypted);
    // An archiver whose test of a ZIP always fails: a ZIP that converts was read back without it, and its
    // listing still came from the archiver.
    const QString log = m_scratch->filePath(QStringLiteral("archiver.log"));
    const QString wrapper = m_scratch->filePath(QStringLiteral("archiver.sh"));
    // Each call is logged as "command:last argument", then any test of a ZIP exits 2 without
    // running the archiver.
    QVERIFY(writeFile(wrapper, QStringLiteral("#!/bin/sh\n"
                                              "for last; do :; done\n"
                                              "echo \"$1:$last\" >> '%1'\n"
                                              "case \"$1:$last\" in\n"
                                              "t:*.zip) exit 2;;\n"
                                              "esac\n"
                                              "exec '%2' \"$@\"\n")
                                   .arg(log, m_archiver)
                                   .toUtf8()));
    QVERIFY(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::ExeOwner));
    const QString in = m_scratch->filePath(QStringLiteral("in"));
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    // a.txt of 100000 bytes and a short b.bin; the encrypted row adds -psecret.
    QVERIFY(writeFile(in + QStringLiteral("/a.txt"), QByteArray(100000, 'a')));
    QVERIFY(writeFile(in + QStringLiteral("/b.bin"), QByteArray("not much")));
    const QString source = in + QStringLiteral("/source.7z");
    QProcess p;
    p.setWorkingDirectory(in);
    p.setStandardInputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd")};
    if (encrypted)
        arguments.append(QStringLiteral("-psecret"));
    arguments << QStringLiteral("--") << source << QStringLiteral("a.txt") << QStringLiteral("b.bin");
    p.start(m_archiver, arguments);
    QVERIFY(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
    Passwords passwords(m_prompts, false);
    passwords.addKnown(QStringLiteral("secret"));

    const Result result = Convert::Rar2Zip(
        source, out, {.archiver = wrapper, .workRoot = m_workRoot->path(), .passwords = &passwords}, m_prompts);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray commands = f.readAll();
    bool listed = false;
    bool tested = false;
    for (const QByteArray& line : commands.split('\n')) {
        // listed: some listing call ended in .zip; tested: some test call did.
        listed = listed || (line.startsWith("l:") && line.endsWith(".zip"));
        tested = tested || (line.startsWith("t:") && line.endsWith(".zip"));
    }
    QVERIFY2(listed, commands.constData());
    QCOMPARE(tested, encrypted);
    // Encrypted: the ZIP goes through the archiver's test, which fails here, so the reason starts
    // with kDamaged and out stays empty. Plain: no test is run and the job converts.
    if (encrypted) {
        QVERIFY(result.end != JobEnd::Converted);
        QCOMPARE(result.reason.left(reasonText(Convert::Reason::kDamaged).size()), reasonText(Convert::Reason::kDamaged));
        QCOMPARE(ConvertTest::entriesBelow(out), QStringList());
    } else {
        QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
        QCOMPARE(ConvertTest::list(m_archiver, result.zipPath).entries.size(), 2);
    }
}

void TestRar2Zip::zeroLedFilesAreNoEmptyArchives_data()
{
    QTest::addColumn<QString>("name");        // the source, made in the source folder
    QTest::addColumn<QString>("command");     // makes the source "s" in a folder holding t/f
    QTest::addColumn<QString>("reason");      // empty: converted
    QTest::addColumn<QStringList>("entries"); // the converted ZIP's entries

    // 4096 zero bytes, a short text, then 100000 zeros: a file led by zeros with no archive format
    // behind it.
    const QString image = QStringLiteral("head -c 4096 /dev/zero > s && printf 'data of a disk' >> s && "
                                         "head -c 100000 /dev/zero >> s");
    const QString notArchive = reasonText(Convert::Reason::kNotArchive);
    QTest::newRow("zero-led image") << "part.img" << image << notArchive << QStringList();
    // 7-Zip opens a file named .tar as a tar whatever it holds.
    QTest::newRow("zero-led image named .tar") << "part.tar" << image << notArchive << QStringList();
    // Compressed, the image is a valid gzip of one file, so the ZIP holds part.img.
    QTest::newRow("zero-led image, gzip")
        << "part.img.gz" << image + QStringLiteral(" && gzip -n -c s > s.gz && mv s.gz s") << ""
        << QStringList{QStringLiteral("part.img")};
    QTest::newRow("zero-led image, xz") << "part.img.xz" << image + QStringLiteral(" && xz -c s > s.xz && mv s.xz s")
                                        << "" << QStringList{QStringLiteral("part.img")};
    // What a reader really finds in an ext4 image: its files.
    QTest::newRow("ext4 image") << "part.img"
                                << "mke2fs -q -t ext4 -d t s 256k"
                                << "" << QStringList{QStringLiteral("f"), QStringLiteral("lost+found")};
    // Compressed, an ext4 image unpacks to the image itself, not to its files.
    QTest::newRow("ext4 image, xz") << "part.img.xz"
                                    << "mke2fs -q -t ext4 -d t s 256k && xz -c s > s.xz && mv s.xz s"
                                    << "" << QStringList{QStringLiteral("part.img")};
    // Empty tar, ar and ZIP are real archives: unlike the zero-led image, they convert with no
    // entries.
    QTest::newRow("empty tar") << "empty.tar"
                               << "tar -cf s -T /dev/null"
                               << "" << QStringList();
    QTest::newRow("empty tar, gzip") << "empty.tar.gz"
                                     << "tar -czf s -T /dev/null"
                                     << "" << QStringList();
    QTest::newRow("empty ar") << "empty.a"
                              << "printf '!<arch>\\n' > s"
                              << "" << QStringList();
    // The end-of-central-directory signature and 18 zero bytes: the 22-byte record of an empty
    // ZIP.
    QTest::newRow("empty ZIP") << "empty.zip"
                               << "printf 'PK\\005\\006' > s && head -c 18 /dev/zero >> s"
                               << "" << QStringList();
}

void TestRar2Zip::zeroLedFilesAreNoEmptyArchives()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(QString, reason);
    QFETCH(QStringList, entries);
    // A row is skipped when a tool its command names is not installed.
    for (const char* tool : {"mke2fs", "xz", "gzip", "tar"})
        if (command.contains(QLatin1String(tool)) &&
            QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is not installed")));
    const QString made = m_scratch->filePath(QStringLiteral("made"));
    const QString srcFolder = m_scratch->filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(made + QStringLiteral("/t")) && QDir().mkpath(srcFolder));
    QVERIFY(writeFile(made + QStringLiteral("/t/f"), "in the image"));
    QProcess p;
    p.setWorkingDirectory(made);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    QVERIFY(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
    const QString source = srcFolder + QLatin1Char('/') + name;
    // The command always writes s; the rename gives the source the row's name.
    QVERIFY(QFile::rename(made + QStringLiteral("/s"), source));

    const Result result = convert(source, srcFolder);
    if (!reason.isEmpty()) {
        QVERIFY2(result.end != JobEnd::Converted, qPrintable(result.zipPath));
        QCOMPARE(result.reason, reason);
        QCOMPARE(ConvertTest::entriesBelow(srcFolder), QStringList{name});
        return;
    }
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    // entries counts the ZIP's entries; for the ext4 image they are f and lost+found.
    QCOMPARE(result.entries, qint64(entries.size()));
    if (entries.isEmpty())
        return;
    const QString unzipped = unzip(result.zipPath);
    QVERIFY(!unzipped.isEmpty());
    QCOMPARE(ConvertTest::entriesBelow(unzipped), entries);
}

void TestRar2Zip::lhaConverts_data()
{
    QTest::addColumn<int>("level");
    // 7-Zip reads levels 0 to 2; libarchive reads level 3, which 7-Zip refuses.
    for (const int level : {0, 2, 3})
        QTest::addRow("level %d", level) << level;
}

void TestRar2Zip::lhaConverts()
{
    QFETCH(int, level);
    const QByteArray first = "hello, LHA\n";
    const QByteArray second = QByteArray(3000, 's') + "second";
    const QString source = m_scratch->filePath(QStringLiteral("a.lzh"));
    // Two stored members, then a zero byte that ends the LHA archive.
    QVERIFY(writeFile(source, lhaMember(level, "hello.txt", first) + lhaMember(level, "b.bin", second) + '\0'));

    const Result result = convert(source, m_scratch->path());
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    // Two entries and no folders, with both files' bytes back intact.
    QCOMPARE(result.entries, qint64(2));
    const QString unzipped = unzip(result.zipPath);
    QVERIFY(!unzipped.isEmpty());
    QCOMPARE(ConvertTest::entriesBelow(unzipped), (QStringList{QStringLiteral("b.bin"), QStringLiteral("hello.txt")}));
    QFile a(unzipped + QStringLiteral("/hello.txt")), b(unzipped + QStringLiteral("/b.bin"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), first);
    QCOMPARE(b.readAll(), second);
}

QTEST_GUILESS_MAIN(TestRar2Zip)
void TestRar2Zip::levelsChooseTheMethod_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("method");
    // Store lists as Store; Fast, Normal and Best all list as Deflate.
    QTest::newRow("store") << int(Zip::Level::Store) << QByteArray("Store");
    QTest::newRow("fast") << int(Zip::Level::Fast) << QByteArray("Deflate");
    QTest::newRow("normal") << int(Zip::Level::Normal) << QByteArray("Deflate");
    QTest::newRow("best") << int(Zip::Level::Best) << QByteArray("Deflate");
}

void TestRar2Zip::levelsChooseTheMethod()
{
    QFETCH(int, level);
    QFETCH(QByteArray, method);
    QByteArray text;
    // About 200000 bytes of repeating lines, a text that compresses well.
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + QByteArray::number(i % 977) + " of a text that compresses well\n";
    const QStringList written =
        rarfixture::writeRar(m_scratch->filePath(QStringLiteral("text")), {{.name = "d/text.txt", .data = text}});
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const Result result = Convert::Rar2Zip(
        written.first(), out,
        {.archiver = m_archiver, .workRoot = m_workRoot->path(), .compression = Zip::Level(level)}, m_prompts);
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    const QByteArray listing = technicalListing(result.zipPath);
    QVERIFY(listing.contains("Path = d/text.txt\n"));
    // The listing's Method line shows the method each level chose; the unpacked text must still
    // match byte for byte.
    QVERIFY(listing.contains("Method = " + method));
    const QString unzipped = unzip(result.zipPath);
    QVERIFY(!unzipped.isEmpty());
    QFile file(unzipped + QStringLiteral("/d/text.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

void TestRar2Zip::passwordsTheZipCanKeep_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("keepEncryption");
    QTest::addColumn<QString>("reason"); // empty: converted, and read back under the password when kept
    const QString tooLong = reasonText(Convert::Reason::kPasswordTooLong);
    // 7-Zip refuses to open a WinZip AES entry under a password of more than 99 bytes of UTF-8.
    QTest::newRow("99 bytes") << QString(99, QLatin1Char('p')) << true << QString();
    QTest::newRow("100 bytes") << QString(100, QLatin1Char('p')) << true << tooLong;
    // 49 × U+00E9 (2 bytes each in UTF-8) + 'a' = 99 bytes in 50 characters; 50 × U+00E9 = 100
    // bytes, refused.
    QTest::newRow("99 bytes of UTF-8 in 50 characters")
        << QString(49, QChar(0xe9)) + QLatin1Char('a') << true << QString();
    QTest::newRow("100 bytes of UTF-8 in 50 characters") << QString(50, QChar(0xe9)) << true << tooLong;
    // Without keeping encryption, the ZIP needs no password, so its length does not matter.
    QTest::newRow("100 bytes, the ZIP written without encryption")
        << QString(100, QLatin1Char('p')) << false << QString();
}

void TestRar2Zip::passwordsTheZipCanKeep()
{
    QFETCH(QString, password);
    QFETCH(bool, keepEncryption);
    QFETCH(QString, reason);
    const QString in = m_scratch->filePath(QStringLiteral("in"));
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    QVERIFY(writeFile(in + QStringLiteral("/a.txt"), "alpha\n"));
    const QString source = in + QStringLiteral("/locked.7z");
    QProcess p;
    // Under a UTF-8 locale, the password's characters reach the archiver as UTF-8, matching the
    // rows' byte counts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(in);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(m_archiver, {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                         QStringLiteral("-p") + password, QStringLiteral("--"), source, QStringLiteral("a.txt")});
    QVERIFY(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);

    Passwords passwords(m_prompts, false);
    passwords.addKnown(password);
    const Result result = Convert::Rar2Zip(source, out,
                                           {.archiver = m_archiver,
                                            .workRoot = m_workRoot->path(),
                                            .passwords = &passwords,
                                            .keepEncryption = keepEncryption},
                                           m_prompts);
    checkEnd(result, reason, out);
    if (QTest::currentTestFailed() || !reason.isEmpty())
        return;
    const Convert::Listing listing = ConvertTest::list(m_archiver, result.zipPath);
    QCOMPARE(listing.entries.size(), 1);
    // The ZIP's entry is encrypted exactly when the encryption was kept.
    QCOMPARE(listing.entries.first().encrypted, keepEncryption);
}

void TestRar2Zip::zipKeepsTheSourceOrder()
{
    // Not sorted: the ZIP lists as the source does, entry for entry; folders the source does not list are
    // not made up.
    const QStringList written = rarfixture::writeRar(
        m_scratch->filePath(QStringLiteral("order")),
        {{.name = "z.txt", .data = "z"}, {.name = "m/n/b.txt", .data = "b"}, {.name = "a.txt", .data = "a"}});
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const Result result = convert(written.first(), out);
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    QStringList paths;
    for (const Convert::ListedEntry& e : Convert::parseListing(technicalListing(result.zipPath)).entries)
        paths.append(e.path);
    // The order z, m/n/b, a is kept as written, and no m or m/n entries are added.
    QCOMPARE(paths, (QStringList{"z.txt", "m/n/b.txt", "a.txt"}));
}

void TestRar2Zip::zipKeepsTheSourceTime_data()
{
    QTest::addColumn<qint64>("volumeSize"); // 0: one archive
    QTest::newRow("archive") << qint64(0);
    QTest::newRow("set") << qint64(4);
}

void TestRar2Zip::zipKeepsTheSourceTime()
{
    QFETCH(qint64, volumeSize);
    const QStringList written = rarfixture::writeRar(m_scratch->filePath(QStringLiteral("dated")),
                                                     {{.name = "a.txt", .data = "some text"}},
                                                     {.volumeSize = volumeSize});
    // A volume size of 4 must yield a set of several volumes.
    QVERIFY(volumeSize == 0 || written.size() > 1);
    // Every volume its own time, with nanoseconds: the first volume's is the set's.
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Volume i gets 1300000000 + i days and 123456789 - i nanoseconds, so volume 1 gets
        // 1300086400.123456788. UTIME_OMIT leaves the access time alone.
        const timespec times[2] = {{0, UTIME_OMIT}, {1300000000 + i * 86400, 123456789 - long(i)}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(written.at(i)).constData(), times, 0) == 0);
    }
    const QString out = m_scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const Result result = convert(written.first(), out);
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));

    struct stat source
    {
    };
    struct stat zip
    {
    };
    QVERIFY(::stat(QFile::encodeName(written.first()).constData(), &source) == 0);
    QVERIFY(::stat(QFile::encodeName(result.zipPath).constData(), &zip) == 0);
    // The ZIP's time must equal the first volume's to the nanosecond, 1300000000.123456789, not
    // any later volume's.
    QCOMPARE(qint64(zip.st_mtim.tv_sec), qint64(source.st_mtim.tv_sec));
    QCOMPARE(qint64(zip.st_mtim.tv_nsec), qint64(source.st_mtim.tv_nsec));
    QCOMPARE(qint64(zip.st_mtim.tv_sec), qint64(1300000000));
}

#include "tst_rar2zip.moc"
