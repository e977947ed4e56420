/*
 * Tests Convert::SevenZipSource, which reads an archive's entries through an external archiver.
 * next() yields each entry's facts, then read() gives its bytes until it returns 0 at the end or
 * -1 on failure, and failure(), archiveComment() and notes() report afterwards.
 * Convert::ListingReader, which parses the archiver's listing, is checked on its own with crafted
 * text. Fixtures come from rarfixture::writeRar, from the archiver that initTestCase stages from
 * EmbeddedArchiver, from python3's zipfile and from shell scripts run as the archiver. Other tests
 * check that a stop or a destroyed source ends the child process, and that each corpus file's data
 * matches what the archiver unpacks.
 */
#include "ConvertTestSupport.h"
#include "ArchiveListing.h"
#include "Convert.h"
#include "Crc32.h"
#include "EmbeddedArchiver.h"
#include "Lifetime.h"
#include "RarWriter.h"
#include "SevenZipDialect.h"
#include "SevenZipSource.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <memory>

#include <sys/stat.h>

using Convert::SevenZipSource;
using Convert::SourceEntry;
using Convert::Timestamp;

// Needed to pass Format through a QTest data column.
Q_DECLARE_METATYPE(rarfixture::Format)

namespace {

// What a source gave for one entry.
struct Read
{
    // The facts next() gave, and every byte read() gave for that entry, joined together.
    SourceEntry entry;
    QByteArray data;
};

// One whole pass: the entries in the order next() gave them, plus failure() and archiveComment()
// taken after the pass ends.
struct ReadAll
{
    QList<Read> entries;
    Failure failure;
    QByteArray comment;
};

// Reads in pieces of piece bytes. The default of 7 is small and odd, so data spans many reads: a
// 3000-byte file takes 429 reads that give data and a final one that returns 0.
ReadAll readAll(SevenZipSource& source, qint64 piece = 7)
{
    ReadAll all;
    SourceEntry e;
    while (source.next(e)) {
        Read r{e, {}};
        QByteArray buffer(piece, Qt::Uninitialized);
        qint64 got = 0;
        while ((got = source.read(buffer.data(), piece)) > 0)
            r.data.append(buffer.constData(), got);
        all.entries.append(r);
        // On -1 the partly read entry is still kept, then the pass ends, so callers can see how
        // far it got.
        if (got < 0)
            break;
    }
    all.failure = source.failure();
    all.comment = source.archiveComment();
    return all;
}

// The first entry of that name, or null if none has it.
const Read* find(const ReadAll& all, const QByteArray& name)
{
    for (const Read& r : all.entries) {
        if (r.entry.name == name)
            return &r;
    }
    return nullptr;
}

// Runs the archiver with input on its standard input; its exit code.
int run(const QString& program, const QStringList& args, const QString& folder, const QByteArray& input = {},
        QByteArray* output = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // Merged channels, so the captured output includes what the program writes to standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    // The input is written and the channel closed at once, so a program that reads a password line
    // from standard input gets it, then end of input instead of waiting.
    p.write(input);
    p.closeWriteChannel();
    // -1 waits without a time limit.
    p.waitForFinished(-1);
    if (output)
        *output = p.readAll();
    // A crash gives -1, not whatever exit code happens to be set.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Whole seconds plus the milliseconds as nanoseconds: 11.250 s gives 250 ms, stored as 250000000
// ns.
Timestamp at(const QDateTime& t)
{
    return {t.toSecsSinceEpoch(), quint32(t.time().msec()) * 1000000};
}

} // namespace

// Most tests use the archiver staged once in initTestCase. m_tools keeps its folder alive for the
// whole run.
class TestSevenZipSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { Lifetime::resetForTests(); }
    void cleanup() { Lifetime::resetForTests(); }

    void readsListingFacts_data();
    void readsListingFacts();
    void readsRarFixtures_data();
    void readsRarFixtures();
    void readsSevenZipLinksAndTimes();
    void readsZipCommentsAndModes();
    void keepsRarArchiveComments_data();
    void keepsRarArchiveComments();
    void readsFilesUnderSeveralPasswords();
    void readsNamesThatNeedThePassword();
    void failsOnDamage_data();
    void failsOnDamage();
    void failsOnWhatTheListingDoesNotAccountFor_data();
    void failsOnWhatTheListingDoesNotAccountFor();
    void failsOnEntriesTheFormatDoesNotHold_data();
    void failsOnEntriesTheFormatDoesNotHold();
    void stopEndsTheChildQuickly();
    void noChildAfterAStop();
    void destroyedMidStreamLeavesNoChild();
    void matchesWhatTheArchiverUnpacks_data();
    void matchesWhatTheArchiverUnpacks();

private:
    // Only the archiver and the archive are set; every other option keeps its default.
    SevenZipSource::Options options(const QString& archive) const
    {
        return {.archiver = m_archiver, .archive = archive};
    }

    QTemporaryDir m_tools;
    QString m_archiver;
};

void TestSevenZipSource::initTestCase()
{
    QVERIFY(m_tools.isValid());
    Failure staged;
    // Writes the embedded archiver into m_tools, which lives as long as the test object, so the
    // path stays valid for every test.
    m_archiver = EmbeddedArchiver::writeTo(m_tools.path(), staged);
    QVERIFY2(!staged.failed(), qPrintable(staged.reason()));
}

void TestSevenZipSource::readsListingFacts_data()
{
    // Columns: the raw listing text, the archive comment expected from it, the entry's mode, its
    // time as UTC with nine fraction digits, whether the time had no zone, and the entry's own
    // comment.
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<int>("mode"); // -1: none
    QTest::addColumn<QString>("modified");
    QTest::addColumn<bool>("zoneless");
    QTest::addColumn<QByteArray>("entryComment");

    // The archive's section. Its Type decides whether a Comment line there is the archive's
    // comment, as the zip and Rar5 rows expect, or not, as the tar rows do.
    const QByteArray head = "--\nPath = a\nType = zip\n";
    // A lone } followed by { does not end the block; the comment runs to the last } and keeps the
    // inner lines. -rwxr-x--T reads as 01750, the sticky bit without execute for others, and a DOS
    // time counts as zoneless.
    QTest::newRow("zip, unix mode, DOS time, comment block")
        << head + "Comment = \n{\nline1\n}\n{\nend\n}\n\n----------\nPath = x\nSize = 1\n"
                  "Modified = 2023-05-06 07:08:10\nAttributes =  -rwxr-x--T\nComment = note\nCharacteristics = \n\n"
        << "line1\n}\n{\nend" << 01750 << "2023-05-06T07:08:10.000000000" << true << QByteArray("note");
    // A single-line block keeps that line's break, unlike the last line of the row above. Seven
    // fraction digits, .1234567, become 123456700 ns, and with NTFS characteristics the time is
    // not zoneless.
    QTest::newRow("zip, one line in a block kept its line break")
        << head + "Comment = \n{\none\n}\n\n----------\nPath = x\nSize = 1\nModified = 2023-05-06 07:08:10.1234567\n"
                  "Attributes = V 01800000 0rw-------\nCharacteristics = NTFS\n\n"
        << "one\n"
        << 0600 << "2023-05-06T07:08:10.123456700" << false << QByteArray();
    // Windows attribute letters alone give no mode. A comment on the same line as "Comment =" is
    // taken as it stands, without braces.
    QTest::newRow("zip, comment on one line, Windows attributes only")
        << head + "Comment = plain\n\n----------\nPath = x\nSize = 1\nModified = 2023-05-06 07:08:10\n"
                  "Attributes = RA\nCharacteristics = UT:MA:1 ux\n\n"
        << "plain" << -1 << "2023-05-06T07:08:10.000000000" << false << QByteArray();
    // A comment's lines that look like the listing's own are its text, never entries.
    const QByteArray entry = "Path = x\nSize = 1\nModified = 2023-05-06 07:08:10\nAttributes =  -rwxr-x--T\n"
                             "Comment = note\n\n";
    // The text after the first } and its dashes looks like an end and two entries, Path = evil
    // among them, yet it all belongs to the comment. Only the last } before the dashes ends it,
    // leaving one entry.
    QTest::newRow("zip, a comment holding an end of the block and entries")
        << head + "Comment = \n{\nhello\n}\n\n----------\nPath = evil\nSize = 5\n\nPath = real2\n}\n\n----------\n" +
               entry
        << "hello\n}\n\n----------\nPath = evil\nSize = 5\n\nPath = real2" << 01750 << "2023-05-06T07:08:10.000000000"
        << true << QByteArray("note");
    // An empty first line and two inner ends: again only the last } counts, so the comment starts
    // with }.
    QTest::newRow("zip, a comment holding two ends of the block")
        << head + "Comment = \n{\n}\n\n----------\nPath = a\n\n}\n\n----------\nPath = b\n}\n\n----------\n" + entry
        << "}\n\n----------\nPath = a\n\n}\n\n----------\nPath = b" << 01750 << "2023-05-06T07:08:10.000000000" << true
        << QByteArray("note");
    // Rar5 comments follow the same rule: the dashes line and Copy Link inside stay text, and a
    // Rar5 time is not zoneless.
    QTest::newRow("Rar5, a comment holding dashes and entries")
        << "--\nPath = a\nType = Rar5\nComment = \n{\nintro\n----------\nPath = copy\nCopy Link = "
           "x\n\n}\n\n----------\n" +
               entry
        << "intro\n----------\nPath = copy\nCopy Link = x\n"
        << 01750 << "2023-05-06T07:08:10.000000000" << false << QByteArray("note");
    // For tar the block gives an empty comment, and its inner Path = evil still does not become an
    // entry.
    QTest::newRow("tar, a comment not kept is not read as entries either")
        << "--\nPath = a\nType = tar\nComment = \n{\n}\n\n----------\nPath = evil\n\n}\n\n----------\n" + entry << ""
        << 01750 << "2023-05-06T07:08:10.000000000" << false << QByteArray();
    // A time before 1970 gives negative seconds with all nine fraction digits, and -rwsr-sr-x
    // reads as 06755, setuid and setgid included. A tar entry's Comment line is not kept as its
    // comment.
    QTest::newRow("tar, nanoseconds, setuid, its Comment is not a comment")
        << QByteArray("--\nPath = a\nType = tar\n\n----------\nPath = x\nSize = 1\n"
                      "Modified = 1901-01-02 03:04:05.123456789\nMode = -rwsr-sr-x\nComment = ./PaxHeaders/x\n\n")
        << "" << 06755 << "1901-01-02T03:04:05.123456789" << false << QByteArray();
}

void TestSevenZipSource::readsListingFacts()
{
    QFETCH(QByteArray, listing);
    QFETCH(QString, comment);
    QFETCH(int, mode);
    QFETCH(QString, modified);
    QFETCH(bool, zoneless);
    QFETCH(QByteArray, entryComment);

    // Fed in pieces of three bytes: a line or a comment block may end anywhere.
    Convert::ListingReader reader;
    for (qsizetype i = 0; i < listing.size(); i += 3)
        reader.feed(listing.mid(i, 3));
    const Convert::Listing l = reader.finish();
    QCOMPARE(QString::fromUtf8(l.comment), comment);
    QCOMPARE(l.entries.size(), 1);
    const Convert::ListedEntry& e = l.entries.first();
    // A missing mode shows as -1, the column's mark for none.
    QCOMPARE(e.mode ? int(*e.mode) : -1, mode);
    QVERIFY(e.modified);
    // Seconds are turned into UTC text with nanoseconds padded to nine digits, the form of the
    // modified column.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(e.modified->seconds, QTimeZone::utc());
    QCOMPARE(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
                 QStringLiteral("%1").arg(e.modified->nanoseconds, 9, 10, QLatin1Char('0')),
             modified);
    QCOMPARE(e.zonelessTimes, zoneless);
    QCOMPARE(e.comment, entryComment);
    // The reader's messages must not mention line1 or evil, text that sits only inside comments.
    QVERIFY(!reader.messages().contains("line1"));
    QVERIFY(!reader.messages().contains("evil"));
}

void TestSevenZipSource::readsRarFixtures_data()
{
    // Each format once as a single archive and once split into 700-byte volumes.
    QTest::addColumn<rarfixture::Format>("format");
    QTest::addColumn<qint64>("volumeSize");

    QTest::newRow("RAR5") << rarfixture::Format::Rar5 << qint64(0);
    QTest::newRow("RAR4") << rarfixture::Format::Rar4 << qint64(0);
    QTest::newRow("RAR5 volumes") << rarfixture::Format::Rar5 << qint64(700);
    QTest::newRow("RAR4 volumes") << rarfixture::Format::Rar4 << qint64(700);
}

void TestSevenZipSource::readsRarFixtures()
{
    QFETCH(rarfixture::Format, format);
    QFETCH(qint64, volumeSize);

    using rarfixture::Entry;
    QTemporaryDir dir;
    // 250 ms past the second, to see which formats keep a fraction.
    const QDateTime when = QDateTime(QDate(2021, 7, 8), QTime(9, 10, 11, 250), QTimeZone::utc());
    // 3000 bytes, large enough that the volume rows must span several files, as checked below.
    const QByteArray big = TestSupport::noise(3000, 7);
    // A folder, a file with mode 0754, an empty file, the big file, a symlink, and a name holding
    // * and ?, which must come back literally rather than as a wildcard.
    const QStringList volumes = rarfixture::writeRar(
        dir.filePath(QStringLiteral("set")),
        {
            {.name = QStringLiteral("docs"), .kind = Entry::Dir, .mtime = when},
            {.name = QStringLiteral("docs/a.txt"), .data = "alpha\n", .mtime = when, .attributes = 0754},
            {.name = QStringLiteral("docs/empty"), .data = {}, .mtime = when},
            {.name = QStringLiteral("big.bin"), .data = big, .mtime = when},
            {.name = QStringLiteral("link"), .kind = Entry::Symlink, .data = "docs/a.txt", .mtime = when},
            {.name = QStringLiteral("tail*?.txt"), .data = "omega", .mtime = when},
        },
        {.format = format, .volumeSize = volumeSize});
    QVERIFY(!volumes.isEmpty());
    // Several volumes exist exactly when a volume size was given.
    QCOMPARE(volumes.size() > 1, volumeSize > 0);

    // Only the first volume is named; the rest must be found from it.
    SevenZipSource source(options(volumes.first()));
    const ReadAll all = readAll(source);
    QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
    QCOMPARE(all.entries.size(), 6);
    struct Expected
    {
        QByteArray name;
        SourceEntry::Type type;
        QByteArray data;
        int mode;
    };
    // Entries given no mode are expected with 0755 for the folder, 0644 for files and 0777 for the
    // symlink.
    const QList<Expected> expected{
        {"docs", SourceEntry::Type::Folder, {}, 0755},
        {"docs/a.txt", SourceEntry::Type::File, "alpha\n", 0754},
        {"docs/empty", SourceEntry::Type::File, {}, 0644},
        {"big.bin", SourceEntry::Type::File, big, 0644},
        {"link", SourceEntry::Type::Symlink, "docs/a.txt", 0777},
        {"tail*?.txt", SourceEntry::Type::File, "omega", 0644},
    };
    for (const Expected& x : expected) {
        const Read* r = find(all, x.name);
        QVERIFY2(r, x.name.constData());
        QCOMPARE(r->entry.type, x.type);
        QCOMPARE(r->data, x.data);
        // The listed size must equal the bytes read, 0 for the folder and the empty file.
        QCOMPARE(r->entry.size, qint64(x.data.size()));
        QCOMPARE(r->entry.mode, std::optional<quint16>(x.mode));
        // A symlink's target is also its data.
        if (x.type == SourceEntry::Type::Symlink)
            QCOMPARE(r->entry.linkTarget, x.data);
        QVERIFY(r->entry.modified);
        // RAR 5 keeps UTC; RAR 4 local time, read back in this program's zone.
        QCOMPARE(r->entry.modified->seconds, when.toSecsSinceEpoch());
        if (format == rarfixture::Format::Rar5)
            QCOMPARE(*r->entry.modified, at(when));
    }
}

void TestSevenZipSource::readsSevenZipLinksAndTimes()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/d")));
    QVERIFY(writeFile(tree + QStringLiteral("/a.txt"), "hello\n"));
    QVERIFY(writeFile(tree + QStringLiteral("/empty"), {}));
    // A relative link, so its target is stored as a.txt.
    QVERIFY(QFile::link(QStringLiteral("a.txt"), tree + QStringLiteral("/link")));
    // Setuid plus 0751, to check that the special bit is kept.
    QVERIFY(::chmod(QFile::encodeName(tree + QStringLiteral("/a.txt")).constData(), 04751) == 0);
    // 2024-01-02 03:04:05.1234567 UTC; 7z keeps 100 ns.
    QProcess touch;
    // -h sets the link's own time, not its target's. 2024-01-02 03:04:05 UTC is 1704164645
    // seconds, and 123456789 ns is cut to 123456700 at 100 ns steps.
    touch.start(QStringLiteral("touch"),
                {QStringLiteral("-h"), QStringLiteral("-d"), QStringLiteral("2024-01-02 03:04:05.123456789 UTC"),
                 tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/link")});
    QVERIFY(touch.waitForFinished() && touch.exitCode() == 0);
    const QString archive = dir.filePath(QStringLiteral("t.7z"));
    // -snl stores the link as a link instead of its target's content. Running in tree with "."
    // keeps names relative, as find() expects.
    QCOMPARE(run(m_archiver, {QStringLiteral("a"), QStringLiteral("-snl"), archive, QStringLiteral(".")}, tree), 0);

    SevenZipSource source(options(archive));
    const ReadAll all = readAll(source);
    QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
    QCOMPARE(source.listing().type, QStringLiteral("7z"));
    const Read* file = find(all, "a.txt");
    QVERIFY(file);
    QCOMPARE(file->data, QByteArray("hello\n"));
    QCOMPARE(file->entry.mode, std::optional<quint16>(04751));
    // The 7z listing carries a CRC, which must equal the data's.
    QCOMPARE(file->entry.crc32, std::optional<quint32>(crc32("hello\n")));
    QCOMPARE(file->entry.modified, std::optional<Timestamp>(Timestamp{1704164645, 123456700}));
    const Read* link = find(all, "link");
    QVERIFY(link);
    QCOMPARE(link->entry.type, SourceEntry::Type::Symlink);
    QCOMPARE(link->entry.linkTarget, QByteArray("a.txt"));
    QCOMPARE(link->data, QByteArray("a.txt"));
    QCOMPARE(find(all, "d")->entry.type, SourceEntry::Type::Folder);
    QCOMPARE(find(all, "empty")->data, QByteArray());
}

void TestSevenZipSource::readsZipCommentsAndModes()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed: no ZIP fixture with comments");
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("c.zip"));
    // With create_system 3 the high 16 bits of external_attr hold a Unix mode. 0o104750 is a
    // regular file with mode 04750, 0o40700 a folder with 0700 plus the DOS folder bit 0x10, and
    // 0o120777 a symlink whose stored data is its target.
    const QByteArray script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.comment = b'first line\nsecond line'
    i = zipfile.ZipInfo('run.sh', (2023, 5, 6, 7, 8, 10)); i.create_system = 3
    i.external_attr = 0o104750 << 16; i.comment = b'a file comment'
    z.writestr(i, b'#!/bin/sh\n')
    i = zipfile.ZipInfo('sub/', (2023, 5, 6, 7, 8, 10)); i.create_system = 3; i.external_attr = (0o40700 << 16) | 0x10
    z.writestr(i, b'')
    i = zipfile.ZipInfo('ln', (2023, 5, 6, 7, 8, 10)); i.create_system = 3; i.external_attr = 0o120777 << 16
    z.writestr(i, b'run.sh')
)";
    QCOMPARE(run(python, {QStringLiteral("-c"), QString::fromUtf8(script), archive}, dir.path()), 0);

    SevenZipSource source(options(archive));
    const ReadAll all = readAll(source);
    QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
    QCOMPARE(all.comment, QByteArray("first line\nsecond line"));
    QCOMPARE(all.entries.size(), 3);
    const Read* script1 = find(all, "run.sh");
    // The entry's own comment, separate from the archive's.
    QCOMPARE(script1->entry.comment, QByteArray("a file comment"));
    QCOMPARE(script1->entry.mode, std::optional<quint16>(04750));
    QCOMPARE(script1->data, QByteArray("#!/bin/sh\n"));
    // A DOS time has no zone: read in ours, as the archiver sets it when it unpacks.
    const QDateTime local(QDate(2023, 5, 6), QTime(7, 8, 10), Qt::LocalTime);
    QCOMPARE(script1->entry.modified, std::optional<Timestamp>(Timestamp{local.toSecsSinceEpoch(), 0}));
    // The folder is found as sub, without the slash its ZIP name carries.
    QCOMPARE(find(all, "sub")->entry.type, SourceEntry::Type::Folder);
    QCOMPARE(find(all, "sub")->entry.mode, std::optional<quint16>(0700));
    QCOMPARE(find(all, "ln")->entry.linkTarget, QByteArray("run.sh"));
}

void TestSevenZipSource::keepsRarArchiveComments_data()
{
    QTest::addColumn<QString>("archive"); // in the corpus, or a fixture's comment style ("main", "service", "rar5")
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("headerEncrypted");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QStringList>("notes");

    // A CRLF and a UTF-8 character, to check that the comment is kept byte for byte.
    const QByteArray written("Kept\r\nas it is \xc3\xa4\n");
    const QStringList none;
    // The note expected when a comment exists but is compressed and so cannot be kept.
    const QStringList notKept{QStringLiteral("comment not kept")};
    QTest::newRow("RAR4 fixture, in the main header") << "main" << "" << false << written << none;
    QTest::newRow("RAR4 fixture, in a CMT block") << "service" << "" << false << written << none;
    // As the archive holds it, although the listing would show its lines as the listing's own.
    QTest::newRow("RAR5 fixture") << "rar5" << "" << false
                                  << QByteArray("a\r\n}\n\n----------\nPath = b.txt\nSize = 0\n\n") << none;
    // Without the corpus only the three fixture rows run.
    if (!QFile::exists(TestSupport::corpusDir() + QStringLiteral("/rarfile/rar5-blake.rar")))
        return; // the corpus rows are left out without it
    QTest::newRow("RAR5") << "rarfile/rar5-blake.rar" << "" << false << QByteArray("RAR5 archive - blake\n") << none;
    QTest::newRow("RAR5 of many entries") << "sharpcompress/Rar5.comment.rar" << "" << false
                                          << QByteArray("This is another comment\n") << none;
    // Each of these is compressed, RAR 1.5's and 2.0's too.
    QTest::newRow("RAR 1.5") << "rarfile/rar15-comment-lock.rar" << "" << false << QByteArray() << notKept;
    QTest::newRow("RAR 2.0, files encrypted") << "rarfile/rar202-comment-psw.rar" << "password" << false
                                              << QByteArray() << notKept;
    QTest::newRow("RAR 3.x") << "rarfile/rar3-comment-plain.rar" << "" << false << QByteArray() << notKept;
    QTest::newRow("RAR 3.x, files encrypted") << "rarfile/rar3-comment-psw.rar" << "password" << false << QByteArray()
                                              << notKept;
    // Its headers hide whether there is a comment at all: nothing is claimed.
    QTest::newRow("RAR 3.x, headers encrypted") << "rarfile/rar3-comment-hpsw.rar" << "password" << true
                                                << QByteArray() << none;
}

void TestSevenZipSource::keepsRarArchiveComments()
{
    QFETCH(QString, archive);
    QFETCH(QString, password);
    QFETCH(bool, headerEncrypted);
    QFETCH(QByteArray, comment);
    QFETCH(QStringList, notes);

    QTemporaryDir dir;
    QString path = TestSupport::corpusDir() + QLatin1Char('/') + archive;
    // A name with no slash is a fixture style. The fixture is written with the row's comment: Rar5
    // for "rar5", otherwise Rar4 with the comment in the main header or a CMT block.
    if (!archive.contains(QLatin1Char('/'))) {
        rarfixture::Options o{.format = archive == QLatin1String("rar5") ? rarfixture::Format::Rar5
                                                                          : rarfixture::Format::Rar4,
                              .comment = comment};
        o.commentIn =
            archive == QLatin1String("main") ? rarfixture::CommentIn::MainHeader : rarfixture::CommentIn::ServiceBlock;
        const QStringList written = rarfixture::writeRar(dir.filePath(QStringLiteral("c")),
                                                         {{.name = QStringLiteral("a.txt"), .data = "a"}}, o);
        QCOMPARE(written.size(), 1);
        path = written.first();
    }
    // A header-encrypted archive needs its password as headerPassword; otherwise it goes in
    // password, which opens the files only.
    SevenZipSource::Options o = options(path);
    (headerEncrypted ? o.headerPassword : o.password) = password;
    SevenZipSource source(o);
    const ReadAll all = readAll(source);
    QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
    QVERIFY(!all.entries.isEmpty());
    // Kept exactly, or empty, with the notes saying why.
    QCOMPARE(all.comment, comment);
    QCOMPARE(source.notes(), notes);
}

void TestSevenZipSource::readsFilesUnderSeveralPasswords()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("one.txt")), "first secret"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("two.txt")), TestSupport::noise(200000, 3)));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("open.txt")), "no secret"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("three.txt")), "third secret"));
    const QString archive = dir.filePath(QStringLiteral("p.7z"));
    // Each addition is a block of its own under its own password; the passwords go on standard input.
    const QList<std::pair<QString, QString>> parts{{QStringLiteral("one.txt"), QStringLiteral("alpha")},
                                                   {QStringLiteral("two.txt"), QStringLiteral("beta")},
                                                   {QStringLiteral("open.txt"), QString()},
                                                   {QStringLiteral("three.txt"), QStringLiteral("alpha")}};
    // Each run of the archiver adds one file as a new block. -mhe=off keeps names readable without
    // a password, so the listing works before any password is known.
    for (const auto& [name, password] : parts) {
        // "-p" alone makes the archiver ask; without it nothing is encrypted.
        QStringList args{QStringLiteral("a"), QStringLiteral("-mhe=off")};
        if (!password.isEmpty())
            args.append(QStringLiteral("-p"));
        QCOMPARE(
            run(m_archiver, args + QStringList{archive, name}, dir.path(), (password + QStringLiteral("\n")).toUtf8()),
            0);
    }

    SevenZipSource::Options o = options(archive);
    // Passwords are given per path. three.txt shares alpha with one.txt though it was added
    // separately, and open.txt needs none.
    o.passwordOf = {{QStringLiteral("one.txt"), QStringLiteral("alpha")},
                    {QStringLiteral("two.txt"), QStringLiteral("beta")},
                    {QStringLiteral("three.txt"), QStringLiteral("alpha")}};
    SevenZipSource source(o);
    // Pieces of 4096 bytes: two.txt's 200000 bytes take 49 reads with data.
    const ReadAll all = readAll(source, 4096);
    QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
    // In the listing's order, the passes' files interleaved.
    QStringList names;
    for (const Read& r : all.entries)
        names.append(QString::fromUtf8(r.entry.name));
    QStringList listed;
    for (const Convert::ListedEntry& e : source.listing().entries)
        listed.append(e.path);
    // The source must keep the listing's order instead of grouping files by password.
    QCOMPARE(names, listed);
    QCOMPARE(names.size(), 4);
    QCOMPARE(find(all, "one.txt")->data, QByteArray("first secret"));
    QVERIFY(find(all, "one.txt")->entry.encrypted);
    QVERIFY(!find(all, "open.txt")->entry.encrypted);
    QCOMPARE(find(all, "two.txt")->data, TestSupport::noise(200000, 3));
    QCOMPARE(find(all, "open.txt")->data, QByteArray("no secret"));
    QCOMPARE(find(all, "three.txt")->data, QByteArray("third secret"));

    // A wrong password is the archiver's verdict, not damage.
    o.passwordOf[QStringLiteral("two.txt")] = QStringLiteral("gamma");
    // A wrong password for one file fails the pass as kPassword with the archiver's nonzero code,
    // not as damage.
    SevenZipSource wrong(o);
    const ReadAll failed = readAll(wrong, 4096);
    QCOMPARE(failed.failure.what, QString::fromLatin1(Convert::Reason::kPassword));
    QVERIFY(failed.failure.archiverCode != 0);
}

void TestSevenZipSource::readsNamesThatNeedThePassword()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("hidden name.txt")), "content"));
    const QString archive = dir.filePath(QStringLiteral("h.7z"));
    // -mhe=on encrypts the names too, so nothing can be listed without the password.
    QCOMPARE(run(m_archiver,
                 {QStringLiteral("a"), QStringLiteral("-p"), QStringLiteral("-mhe=on"), archive,
                  QStringLiteral("hidden name.txt")},
                 dir.path(), "pw\n"),
             0);

    SevenZipSource without(options(archive));
    SourceEntry e;
    // Without headerPassword even the first next() fails, and the reason is the password, not
    // damage.
    QVERIFY(!without.next(e));
    QCOMPARE(without.failure().what, QString::fromLatin1(Convert::Reason::kPassword));

    SevenZipSource::Options o = options(archive);
    o.headerPassword = QStringLiteral("pw");
    SevenZipSource with(o);
    const ReadAll all = readAll(with);
    QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
    QCOMPARE(all.entries.size(), 1);
    QCOMPARE(all.entries.first().data, QByteArray("content"));
}

void TestSevenZipSource::failsOnDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a byte of stored data flipped") << QStringLiteral("flip");
    QTest::newRow("cut short") << QStringLiteral("cut");
}

void TestSevenZipSource::failsOnDamage()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    // A known marker, then 5000 bytes of noise, so the file's data can be found in the archive
    // bytes.
    const QByteArray data = QByteArray("marker:") + TestSupport::noise(5000, 9);
    const QStringList volumes =
        rarfixture::writeRar(dir.filePath(QStringLiteral("d")), {{.name = QStringLiteral("f.bin"), .data = data},
                                                                 {.name = QStringLiteral("g.txt"), .data = "after"}});
    QCOMPARE(volumes.size(), 1);
    QFile file(volumes.first());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // at > 0 holds only if the marker lies in the archive as written. The damage then lands 100
    // bytes into f.bin's data, or the cut falls 2000 bytes past its start.
    const qsizetype at = bytes.indexOf("marker:");
    QVERIFY(at > 0);
    // Flips bit 0x40 of one byte.
    if (damage == QLatin1String("flip"))
        bytes[at + 100] = char(bytes.at(at + 100) ^ 0x40);
    else
        bytes.truncate(at + 2000);
    QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    SevenZipSource source(options(volumes.first()));
    // 512-byte pieces.
    const ReadAll all = readAll(source, 512);
    QCOMPARE(all.failure.what, QString::fromLatin1(Convert::Reason::kDamaged));
    QVERIFY(all.failure.archiverCode != 0);
    // Whatever was read, no entry may hand over f.bin's full original data as if nothing were
    // damaged.
    for (const Read& r : all.entries)
        QVERIFY(r.data != data);
}

void TestSevenZipSource::failsOnWhatTheListingDoesNotAccountFor_data()
{
    QTest::addColumn<QByteArray>("unpack"); // what the stand-in archiver does for "x"
    QTest::addColumn<int>("archiverCode");

    // Each row's unpack breaks one thing the listing promises: fewer bytes, more bytes, the right
    // size with a wrong last byte, or all the right bytes but exit code 2. All must fail as
    // kDamaged, with the archiver code each row expects.
    QTest::newRow("short stream") << QByteArray("printf 'abc'; exit 0") << 0;
    QTest::newRow("more data than listed") << QByteArray("printf 'abcdefghijk'; exit 0") << 0;
    QTest::newRow("data differs from the CRC") << QByteArray("printf 'abcdefghiX'; exit 0") << -1;
    QTest::newRow("exit code after all data") << QByteArray("printf 'abcdefghij'; exit 2") << 2;
}

void TestSevenZipSource::failsOnWhatTheListingDoesNotAccountFor()
{
    QFETCH(QByteArray, unpack);
    QFETCH(int, archiverCode);

    // One file "abcdefghij" as listed.
    QTemporaryDir dir;
    const QString archiver = dir.filePath(QStringLiteral("fake-7z"));
    // Called with l, the script lists one file f of 10 bytes with the CRC of abcdefghij in
    // upper-case hex. Called with x, it runs the row's unpack; anything else exits 2.
    const QByteArray script = "#!/bin/sh\ncase \"$1\" in\n"
                              "l) printf -- '--\\nPath = a\\nType = 7z\\n\\n----------\\nPath = f\\nSize = 10\\n"
                              "CRC = " +
                              QByteArray::number(crc32("abcdefghij"), 16).toUpper() +
                              "\\n\\n'; exit 0;;\n"
                              "x) " +
                              unpack + ";;\nesac\nexit 2\n";
    QVERIFY(writeFile(archiver, script));
    // The owner may execute it, since the source starts it directly as the archiver.
    QVERIFY(QFile::setPermissions(archiver, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SevenZipSource source({.archiver = archiver, .archive = dir.filePath(QStringLiteral("any.7z"))});
    // 4-byte pieces, so the ten bytes come in reads of 4, 4 and 2.
    const ReadAll all = readAll(source, 4);
    QCOMPARE(all.failure.what, QString::fromLatin1(Convert::Reason::kDamaged));
    QCOMPARE(all.failure.archiverCode, archiverCode);
}

void TestSevenZipSource::failsOnEntriesTheFormatDoesNotHold_data()
{
    QTest::addColumn<bool>("zip");   // else RAR 5
    QTest::addColumn<bool>("extra"); // an empty file the source does not hold; else its empty file left out

    QTest::newRow("ZIP, an entry more") << true << true;
    QTest::newRow("ZIP, an entry less") << true << false;
    QTest::newRow("RAR5, an entry more") << false << true;
    QTest::newRow("RAR5, an entry less") << false << false;
}

void TestSevenZipSource::failsOnEntriesTheFormatDoesNotHold()
{
    QFETCH(bool, zip);
    QFETCH(bool, extra);

    // The data stream alone cannot tell: the entry in question has none.
    QTemporaryDir dir;
    QString archive;
    if (zip) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "a"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("empty")), {}));
        archive = dir.filePath(QStringLiteral("s.zip"));
        QCOMPARE(run(m_archiver,
                     {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("a.txt"),
                      QStringLiteral("empty")},
                     dir.path()),
                 0);
    } else {
        const QStringList written =
            rarfixture::writeRar(dir.filePath(QStringLiteral("s")),
                                 {{.name = QStringLiteral("a.txt"), .data = "a"}, {.name = QStringLiteral("empty")}});
        QCOMPARE(written.size(), 1);
        archive = written.first();
    }
    // The listing is taken once, then passed to the source unchanged and later altered.
    Convert::Listing listing = ConvertTest::list(m_archiver, archive);
    QCOMPARE(listing.entries.size(), 2);
    {
        // As read, it converts.
        SevenZipSource::Options o = options(archive);
        o.listing = listing;
        SevenZipSource source(o);
        const ReadAll all = readAll(source);
        QVERIFY2(!all.failure.failed(), qPrintable(all.failure.reason()));
        QCOMPARE(all.entries.size(), 2);
    }
    if (extra) {
        // A copy of the empty last entry under a new name, or that empty entry removed. Neither
        // changes the data stream, so only comparing the listing with the archive can tell.
        Convert::ListedEntry ghost = listing.entries.last();
        ghost.path = QStringLiteral("ghost");
        listing.entries.append(ghost);
    } else {
        listing.entries.removeLast();
    }
    SevenZipSource::Options o = options(archive);
    o.listing = listing;
    SevenZipSource source(o);
    const ReadAll all = readAll(source);
    QCOMPARE(all.failure.what, QString::fromLatin1(Convert::Reason::kDamaged));
    // The mismatch must be found before any entry is handed over.
    QVERIFY(all.entries.isEmpty());
}

namespace {

// A stand-in archiver: lists one file of a megabyte, then, asked for the data, writes a little and hangs.
QString hangingArchiver(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("hang-7z"));
    // The listing promises 1048576 bytes but x writes only abc. exec makes the sleep replace the
    // shell, so the archiver stays one child process, as the stop tests count.
    const QByteArray script = "#!/bin/sh\n"
                              "case \"$1\" in\n"
                              "l) printf -- '--\\nPath = a\\nType = 7z\\n\\n----------\\nPath = f\\nSize = 1048576\\n"
                              "Attributes = A -rw-r--r--\\n\\n'; exit 0;;\n"
                              "x) printf 'abc'; exec sleep 60;;\n"
                              "esac\nexit 2\n";
    // An empty path tells the caller the script could not be written or made executable.
    if (!writeFile(path, script) ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return path;
}

QList<qint64> childProcesses()
{
    return TestSupport::childrenOf(QCoreApplication::applicationPid());
}

} // namespace

void TestSevenZipSource::stopEndsTheChildQuickly()
{
    QTemporaryDir dir;
    const QString archiver = hangingArchiver(dir);
    QVERIFY(!archiver.isEmpty());
    SevenZipSource source({.archiver = archiver, .archive = dir.filePath(QStringLiteral("any.7z"))});
    SourceEntry e;
    // next() starts the child; the first read then gets the three bytes written.
    QVERIFY(source.next(e));
    char buffer[16];
    QCOMPARE(source.read(buffer, sizeof buffer), qint64(3));
    const QList<qint64> running = childProcesses();
    QCOMPARE(running.size(), 1);

    // A separate thread requests the stop after 200 ms, while this thread is blocked in read().
    std::unique_ptr<QThread> stopper(QThread::create([] {
        QThread::msleep(200);
        Lifetime::requestStop();
    }));
    stopper->start();
    QElapsedTimer timer;
    timer.start();
    // The blocked read must end with -1 well within 5 s, though the script would sleep 60, and the
    // child must then be gone.
    QCOMPARE(source.read(buffer, sizeof buffer), qint64(-1));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    stopper->wait();
    QCOMPARE(source.failure().what, QString::fromLatin1(Convert::Reason::kStopped));
    QVERIFY(!TestSupport::processRuns(running.first()));
}

void TestSevenZipSource::noChildAfterAStop()
{
    QTemporaryDir dir;
    const QString archiver = hangingArchiver(dir);
    SevenZipSource source({.archiver = archiver, .archive = dir.filePath(QStringLiteral("any.7z"))});
    // The stop comes before next(), so no child may ever start and next() fails as kStopped.
    Lifetime::requestStop();
    SourceEntry e;
    QVERIFY(!source.next(e));
    QCOMPARE(source.failure().what, QString::fromLatin1(Convert::Reason::kStopped));
    QCOMPARE(childProcesses(), QList<qint64>());
}

void TestSevenZipSource::destroyedMidStreamLeavesNoChild()
{
    QTemporaryDir dir;
    // 4 MiB of noise, so the child is still writing after the first 1024 bytes are read.
    const QStringList volumes =
        rarfixture::writeRar(dir.filePath(QStringLiteral("big")),
                             {{.name = QStringLiteral("big.bin"), .data = TestSupport::noise(4 << 20, 5)}});
    QCOMPARE(volumes.size(), 1);
    auto source = std::make_unique<SevenZipSource>(options(volumes.first()));
    SourceEntry e;
    QVERIFY(source->next(e));
    char buffer[1024];
    QVERIFY(source->read(buffer, sizeof buffer) > 0);
    const QList<qint64> running = childProcesses();
    QCOMPARE(running.size(), 1);
    // Destroying the source mid-entry must end the child, leaving no process running.
    source.reset();
    QVERIFY(!TestSupport::processRuns(running.first()));
    QCOMPARE(childProcesses(), QList<qint64>());
}

void TestSevenZipSource::matchesWhatTheArchiverUnpacks_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<bool>("headerEncrypted");

    // Only rows that some password, or none, can open are read. A row's password column may hold
    // several, separated by commas.
    const QList<QHash<QString, QString>> rows = ConvertTest::corpusRows();
    if (rows.isEmpty())
        QSKIP("FQ_CORPUS_DIR holds no corpus: no real archives read");
    for (const QHash<QString, QString>& row : rows) {
        const bool opens = row.value(QStringLiteral("expect_without_password")) == QLatin1String("ok") ||
                           row.value(QStringLiteral("expect_with_password")) == QLatin1String("ok") ||
                           !row.value(QStringLiteral("password")).isEmpty();
        if (!opens)
            continue;
        const QString first = row.value(QStringLiteral("first_volume"));
        const QString password = row.value(QStringLiteral("password"));
        QTest::newRow(qPrintable(first)) << TestSupport::corpusDir() + QLatin1Char('/') + first
                                         << (password.isEmpty() ? QStringList{} : password.split(QLatin1Char(',')))
                                         << (row.value(QStringLiteral("header_encrypted")) == QLatin1String("yes"));
    }
}

void TestSevenZipSource::matchesWhatTheArchiverUnpacks()
{
    QFETCH(QString, source);
    QFETCH(QStringList, passwords);
    QFETCH(bool, headerEncrypted);

    // What the archiver unpacks, once without a password and once under each: a file's content is taken from
    // the unpack its password opened.
    QTemporaryDir dir;
    QList<QString> trees;
    QList<int> codes;
    // Unpacked once with no password and once under each, into t0, t1 and so on, keeping each exit
    // code.
    const QStringList tryWith = QStringList{QString()} + passwords;
    for (const QString& password : tryWith) {
        const QString tree = dir.filePath(QStringLiteral("t%1").arg(trees.size()));
        QVERIFY(QDir().mkpath(tree));
        QStringList args{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-snld"),
                         QStringLiteral("-o") + tree};
        // With no password, -p alone makes the archiver ask, and it reads the empty line on
        // standard input.
        if (password.isEmpty())
            args.append(QStringLiteral("-p"));
        codes.append(
            run(m_archiver, args + QStringList{QStringLiteral("--"), source}, dir.path(), password.toUtf8() + '\n'));
        trees.append(tree);
    }
    const auto contentIn = [](const QString& tree, const QByteArray& name, QByteArray& content) {
        QFile f(tree + QLatin1Char('/') + QFile::decodeName(name));
        // Links are skipped, so a file's content is never read through a link; a missing file
        // simply does not match.
        if (QFileInfo(f.fileName()).isSymLink() || !f.open(QIODevice::ReadOnly))
            return false;
        content = f.readAll();
        return true;
    };

    // The engine finds the passwords; here each encrypted file gets the first under which the archiver tests it.
    SevenZipSource::Options o = options(source);
    // Encrypted names take the first password as the header password.
    if (headerEncrypted)
        o.headerPassword = passwords.value(0);
    if (!headerEncrypted && !passwords.isEmpty()) {
        const Convert::Listing listing = [&] {
            QByteArray out;
            run(m_archiver, SevenZip::listArguments(source), dir.path(), {}, &out);
            return Convert::parseListing(out);
        }();
        for (const Convert::ListedEntry& e : listing.entries) {
            if (!e.encrypted || e.folder)
                continue;
            for (const QString& password : passwords) {
                // Each encrypted file gets the first password under which the archiver's test of
                // that path alone exits 0; a file none opens gets none.
                if (run(m_archiver, {QStringLiteral("t"), QStringLiteral("-spd"), QStringLiteral("--"), source, e.path},
                        dir.path(), password.toUtf8() + '\n') == 0) {
                    o.passwordOf.insert(e.path, password);
                    break;
                }
            }
        }
    }
    SevenZipSource reader(o);
    const ReadAll all = readAll(reader, 64 * 1024);
    // Whether any unpack, with or without a password, exited 0.
    const bool unpacked = std::any_of(codes.cbegin(), codes.cend(), [](int c) { return c == 0; });
    if (all.failure.failed()) {
        // Only what the archiver cannot unpack whole may fail.
        QVERIFY2(!unpacked, qPrintable(all.failure.reason()));
        // Logged so that a corpus run shows which archives fail and why.
        qInfo("%s: %s", qPrintable(QFileInfo(source).fileName()), qPrintable(all.failure.reason()));
        return;
    }
    // Names seen more than once are counted, so they can be left out of the content comparison.
    QHash<QByteArray, int> seen;
    for (const Read& r : all.entries)
        ++seen[r.entry.name];
    int compared = 0;
    for (const Read& r : all.entries) {
        // Every entry's data must have the listed size.
        QCOMPARE(r.data.size(), r.entry.size);
        // CRCs are checked only for plain files with a nonzero CRC; links and entries without a
        // CRC are left out.
        if (r.entry.crc32 && r.entry.type == SourceEntry::Type::File && r.entry.linkTarget.isEmpty() &&
            *r.entry.crc32 != 0)
            QCOMPARE(crc32(r.data), *r.entry.crc32);
        // Of a name listed twice the archiver keeps the last; hard links are another's data.
        if (r.entry.type != SourceEntry::Type::File || seen.value(r.entry.name) > 1)
            continue;
        bool matched = false;
        // A match in any unpack is enough, compared by size and CRC.
        for (const QString& tree : std::as_const(trees)) {
            QByteArray content;
            if (contentIn(tree, r.entry.name, content) && content.size() == r.data.size() &&
                crc32(content) == crc32(r.data)) {
                matched = true;
                break;
            }
        }
        QVERIFY2(matched, r.entry.name.constData());
        ++compared;
    }
    // If anything unpacked, at least one file must have been compared, unless the source gave no
    // files at all.
    if (unpacked)
        QVERIFY(compared > 0 || all.entries.isEmpty() ||
                std::none_of(all.entries.cbegin(), all.entries.cend(),
                             [](const Read& r) { return r.entry.type == SourceEntry::Type::File; }));
}

QTEST_GUILESS_MAIN(TestSevenZipSource)
#include "tst_sevenzipsource.moc"
