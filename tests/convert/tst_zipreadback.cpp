/*
 * Tests Convert::ReadBack through its calls in order. It is constructed on the ZIP's path once the
 * file exists, and expect is called with each entry's size before that entry is added. writerDone
 * then reports whether the writer finished, and finish returns an Outcome with complete, a
 * mismatch text and one CRC per entry. Cases cover writer output at several levels and sizes,
 * files patched after writing, encrypted entries and a writer that fails.
 */
#include "TestSupport.h"
#include "ZipCheck.h"
#include "ZipWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// The read-back that follows the ZIP's file while it is written: it must agree with every ZIP the writer
// makes, large files whose header is finished after their data included, and refuse one whose bytes differ.
class TestZipReadBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheWriter_data();
    void followsTheWriter();
    void refusesWhatDiffers_data();
    void refusesWhatDiffers();
    void leavesEncryptedEntriesToTheArchiver();
    void endsWhenTheWriterFails();
};

namespace {

struct Piece
{
    QByteArray name;
    QByteArray data;
    Zip::Kind kind = Zip::Kind::File;
};

// Repeats one sentence until long enough, then cuts it to exactly size bytes.
QByteArray text(qsizetype size)
{
    QByteArray out;
    while (out.size() < size)
        out += "the read-back checks every byte of every entry, ";
    out.truncate(size);
    return out;
}

// Writes the pieces into zipPath, with a read-back following when one is given.
Zip::Result writeZip(const QString& zipPath, const QList<Piece>& pieces, Zip::Options options,
                     Convert::ReadBack* readBack)
{
    Zip::StreamWriter writer(zipPath, options);
    for (const Piece& p : pieces) {
        Zip::Entry e;
        e.name = p.name;
        e.kind = p.kind;
        e.size = p.data.size();
        e.modified = {1700000000, 0};
        // expect must come before the entry is added, one call per entry in entry order.
        if (readBack)
            readBack->expect(e.size);
        qsizetype at = 0;
        // Hands out the entry's data in chunks of at most max bytes, and returns 0 once all of it
        // has been given.
        writer.add(e, [&](char* buffer, qint64 max, Zip::ReadFailure*) -> qint64 {
            const qint64 n = std::min<qint64>(max, p.data.size() - at);
            std::memcpy(buffer, p.data.constData() + at, size_t(n));
            at += n;
            return n;
        });
    }
    const Zip::Result written = writer.finish();
    if (readBack)
        readBack->writerDone(written.ok());
    return written;
}

// Reads a finished ZIP back as if it were being written.
Convert::ReadBack::Outcome readFinished(const QString& zipPath, const QList<Piece>& pieces)
{
    Convert::ReadBack readBack(zipPath);
    for (const Piece& p : pieces)
        readBack.expect(p.data.size());
    // The file is already whole, so the read-back sees everything at once rather than as it grows.
    readBack.writerDone(true);
    return readBack.finish();
}

} // namespace

void TestZipReadBack::followsTheWriter_data()
{
    QTest::addColumn<QList<Piece>>("pieces");
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("wholeFileLimit"); // files above it are written in pieces, their header last

    const QList<Piece> mixed{{"folder/", {}, Zip::Kind::Folder},
                             {"folder/text.txt", text(200000)},
                             {"folder/noise.bin", TestSupport::noise(150000, 1)},
                             {"empty", {}},
                             {"link", "folder/text.txt", Zip::Kind::Symlink}};
    // At a 32 MiB limit every entry of mixed, the largest being 200000 bytes, is written whole.
    QTest::newRow("stored") << mixed << int(Zip::Level::Store) << qint64(32 << 20);
    QTest::newRow("deflated") << mixed << int(Zip::Level::Normal) << qint64(32 << 20);
    // With a 256 KiB limit, a.txt at 3 MiB and b.bin at 2 MiB are written in pieces with their
    // header after the data, while c.txt at 1000 bytes is written whole.
    QTest::newRow("large files, header after the data")
        << QList<Piece>{{"a.txt", text(3 << 20)}, {"b.bin", TestSupport::noise(2 << 20, 2)}, {"c.txt", text(1000)}}
        << int(Zip::Level::Fast) << qint64(256 << 10);
    QList<Piece> many;
    for (int i = 0; i < 3000; ++i)
        many.append({QByteArray("f/") + QByteArray::number(i), QByteArray::number(i * 7919)});
    QTest::newRow("many tiny files") << many << int(Zip::Level::Normal) << qint64(32 << 20);
    // No entries at all: the read-back must still reach complete, with no CRCs.
    QTest::newRow("nothing") << QList<Piece>{} << int(Zip::Level::Normal) << qint64(32 << 20);
}

void TestZipReadBack::followsTheWriter()
{
    QFETCH(QList<Piece>, pieces);
    QFETCH(int, level);
    QFETCH(qint64, wholeFileLimit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath(QStringLiteral("out.zip"));
    Zip::Options options;
    options.level = Zip::Level(level);
    options.wholeFileLimit = wholeFileLimit;
    options.syncToDisk = false;
    // Started once the writer has made the file, as the stream does.
    std::optional<Convert::ReadBack> readBack;
    Zip::Result written;
    {
        Zip::StreamWriter writer(zipPath, options);
        // The block ends so the writer is destroyed before readBack->finish runs.
        readBack.emplace(zipPath);
        for (const Piece& p : pieces) {
            Zip::Entry e;
            e.name = p.name;
            e.kind = p.kind;
            e.size = p.data.size();
            e.modified = {1700000000, 0};
            readBack->expect(e.size);
            qsizetype at = 0;
            QVERIFY(writer.add(e, [&](char* buffer, qint64 max, Zip::ReadFailure*) -> qint64 {
                const qint64 n = std::min<qint64>(max, p.data.size() - at);
                std::memcpy(buffer, p.data.constData() + at, size_t(n));
                at += n;
                return n;
            }));
        }
        written = writer.finish();
        readBack->writerDone(written.ok());
    }
    QVERIFY2(written.ok(), qPrintable(written.errorText));
    const Convert::ReadBack::Outcome outcome = readBack->finish();
    QVERIFY2(outcome.complete, qPrintable(outcome.mismatch));
    // Each entry's CRC as read back must equal the writer's, in the same order.
    QCOMPARE(qsizetype(outcome.crcs.size()), written.written.size());
    for (qsizetype i = 0; i < written.written.size(); ++i)
        QCOMPARE(outcome.crcs[size_t(i)], written.written.at(i).crc32);
}

void TestZipReadBack::refusesWhatDiffers_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("change");

    QTest::newRow("as written") << int(Zip::Level::Normal) << QString();
    QTest::newRow("a stored byte") << int(Zip::Level::Store) << "data";
    QTest::newRow("a deflated byte") << int(Zip::Level::Normal) << "data";
    QTest::newRow("the local header's CRC") << int(Zip::Level::Normal) << "local crc";
    QTest::newRow("the central record's CRC") << int(Zip::Level::Normal) << "central crc";
    QTest::newRow("the central record's offset") << int(Zip::Level::Store) << "central offset";
    QTest::newRow("the end cut off") << int(Zip::Level::Normal) << "cut";
    QTest::newRow("an entry more than written") << int(Zip::Level::Normal) << "expect more";
}

void TestZipReadBack::refusesWhatDiffers()
{
    QFETCH(int, level);
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath(QStringLiteral("out.zip"));
    QList<Piece> pieces{{"a.txt", text(100000)}, {"b.txt", text(5000)}};
    Zip::Options options;
    options.level = Zip::Level(level);
    QVERIFY(writeZip(zipPath, pieces, options, nullptr).ok());

    QFile file(zipPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Reads a little-endian 16-bit field at a byte offset of the file as written.
    const auto le16 = [&](qsizetype at) { return int(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8); };
    // The first central directory header, found by its signature, which must come after at least
    // one local entry.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    QVERIFY(central > 0);
    // In the middle of the first entry's data, as its header tells its size.
    const qsizetype middle = 30 + le16(26) + le16(28) + (le16(18) | le16(20) << 16) / 2;
    // Offset 14 is the local header's CRC, central + 16 the central record's CRC and central + 42
    // its local-header offset; each is changed by one flipped bit, while "cut" drops the last 10
    // bytes and "expect more" leaves the file alone but expects a third entry.
    if (change == QLatin1String("data"))
        bytes[middle] = char(bytes[middle] ^ 0x10);
    else if (change == QLatin1String("local crc"))
        bytes[14] = char(bytes[14] ^ 1);
    else if (change == QLatin1String("central crc"))
        bytes[central + 16] = char(bytes[central + 16] ^ 1);
    else if (change == QLatin1String("central offset"))
        bytes[central + 42] = char(bytes[central + 42] ^ 1);
    else if (change == QLatin1String("cut"))
        bytes.chop(10);
    else if (change == QLatin1String("expect more"))
        pieces.append({"c.txt", text(10)});
    // The patched bytes replace the whole file through the same handle.
    QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    const Convert::ReadBack::Outcome outcome = readFinished(zipPath, pieces);
    // Only the unchanged file may read as complete, and every change must be reported in mismatch.
    QCOMPARE(outcome.complete, change.isEmpty());
    QCOMPARE(outcome.mismatch.isEmpty(), change.isEmpty());
}

void TestZipReadBack::leavesEncryptedEntriesToTheArchiver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath(QStringLiteral("out.zip"));
    const QList<Piece> pieces{{"a.txt", text(1000)}};
    Zip::Options options;
    options.password = "secret";
    QVERIFY(writeZip(zipPath, pieces, options, nullptr).ok());
    const Convert::ReadBack::Outcome outcome = readFinished(zipPath, pieces);
    // Encrypted entries are not checked: the outcome is not complete, yet no mismatch is reported.
    QVERIFY(!outcome.complete);
    QVERIFY2(outcome.mismatch.isEmpty(), qPrintable(outcome.mismatch));
}

void TestZipReadBack::endsWhenTheWriterFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath(QStringLiteral("out.zip"));
    QFile file(zipPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // It waits for an entry that never comes, until the writer gives up.
    Convert::ReadBack readBack(zipPath);
    readBack.expect(1000);
    readBack.writerDone(false);
    const Convert::ReadBack::Outcome outcome = readBack.finish();
    QVERIFY(!outcome.complete);
    // A writer failure ends the read-back without being called a mismatch.
    QVERIFY(outcome.mismatch.isEmpty());
}

QTEST_GUILESS_MAIN(TestZipReadBack)
#include "tst_zipreadback.moc"
