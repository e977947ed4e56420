// One entry over 4 GiB (a sparse file), deflated, stored and encrypted; the stored one pushes the next
// entry and the central directory past 4 GiB as well. Slow, and it needs 4 GiB of temporary space, so it
// runs only when asked: FQ_SLOW_TESTS=1 ctest -L slow.
#include "TestSupport.h"
#include "ZipTestSupport.h"
#include "ZipWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

using namespace ZipTest;

// QFETCH needs Zip::Level known to the meta-type system.
Q_DECLARE_METATYPE(Zip::Level)

namespace {

// 4 GiB plus 4099 bytes, i.e. 4294971395, above the 32-bit limit, so sizes need ZIP64.
constexpr qint64 kHugeSize = (qint64(4) << 30) + 4096 + 3;
const QByteArray kHead = "the head of a sparse file just over 4 GiB\n";
const QByteArray kTail = "and its tail\n";

// The 8 little-endian bytes as hex, the form the Python view uses for ZIP64 extras.
QString le64(quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    return QString::fromLatin1(QByteArray(b, 8).toHex());
}

QString hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

} // namespace

class TestZip64Huge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hugeEntry_data();
    void hugeEntry();

private:
    // Holds huge.bin and the two small files. They are created once in initTestCase and shared by
    // every row.
    ScratchDir m_dir;
    QString m_huge;
    quint32 m_crc = 0;
    QList<Item> m_small;
};

void TestZip64Huge::initTestCase()
{
    if (qEnvironmentVariable("FQ_SLOW_TESTS") != QLatin1String("1"))
        QSKIP("slow; set FQ_SLOW_TESTS=1 to run it");
    for (const char* name : {"unzip", "zipinfo", "bsdtar", "python3"}) {
        if (tool(QLatin1String(name)).isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("%1 is not installed (scripts/dev.sh test installs it)").arg(QLatin1String(name))));
    }
    m_huge = m_dir.filePath(QStringLiteral("huge.bin"));
    QFile file(m_huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(kHead) == kHead.size());
    // resize leaves the middle as a hole of zeros, so the file takes little space. Only the head
    // and the tail hold data.
    QVERIFY(file.resize(kHugeSize - kTail.size()));
    QVERIFY(file.seek(kHugeSize - kTail.size()));
    QVERIFY(file.write(kTail) == kTail.size());
    file.close();
    QCOMPARE(QFileInfo(m_huge).size(), kHugeSize);

    QVERIFY(file.open(QIODevice::ReadOnly));
    // The expected CRC is taken by reading all 4 GiB through zlib, hole included.
    uLong crc = crc32(0, nullptr, 0);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(n));
    m_crc = quint32(crc);

    m_small = {{"before.txt", Zip::Kind::File, text(5000, 1), 0644, 1600000000, false, true},
               {"after.txt", Zip::Kind::File, text(5000, 2), 0644, 1600000002, false, true}};
    QVERIFY(createTree(m_dir.path(), m_small).isEmpty());
}

void TestZip64Huge::hugeEntry_data()
{
    QTest::addColumn<Zip::Level>("level");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("deflated") << Zip::Level::Normal << false;
    QTest::newRow("stored, the next entry and the directory past 4 GiB") << Zip::Level::Store << false;
    QTest::newRow("deflated and encrypted") << Zip::Level::Normal << true;
}

void TestZip64Huge::hugeEntry()
{
    QFETCH(Zip::Level, level);
    QFETCH(bool, encrypted);
    const bool stored = level == Zip::Level::Store;
    const QString password = QStringLiteral("secret");

    QList<Zip::Entry> entries(4);
    entries[0].name = "before.txt";
    entries[1].name = "huge.bin";
    entries[1].size = kHugeSize;
    entries[2].name = "after.txt";
    for (Zip::Entry& e : entries) {
        e.sourcePath = Zip::localPath(m_dir.path()) + '/' + e.name;
        // Entries with size 0 take their size from disk; huge.bin already carries its own.
        e.modified = {1600000000};
        if (e.size == 0)
            e.size = QFileInfo(QFile::decodeName(e.sourcePath)).size();
    }
    // The folder is set last, after the loop has already given it a path and size like the others.
    entries[3].name = "folder/";
    entries[3].kind = Zip::Kind::Folder;

    ScratchDir out;
    const QString zip = out.filePath(QStringLiteral("huge.zip"));
    Zip::Options options;
    options.level = level;
    if (encrypted)
        options.password = password.toUtf8();
    const Zip::Result r = Zip::write(zip, entries, options);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.written.at(1).size, kHugeSize);
    QCOMPARE(r.written.at(1).crc32, m_crc);
    QCOMPARE(r.written.at(1).deflated, !stored);
    QCOMPARE(r.written.at(1).encrypted, encrypted);

    // Encrypted data is not read back, because the view has no password.
    const QJsonObject view = pythonView(zip, !encrypted);
    QVERIFY2(!view.contains(QStringLiteral("error")), qPrintable(view.value(QStringLiteral("error")).toString()));
    const QJsonArray listed = view.value(QStringLiteral("entries")).toArray();
    QCOMPARE(listed.size(), 4);
    const QJsonObject huge = listed.at(1).toObject();
    const QJsonObject local = huge.value(QStringLiteral("local")).toObject();
    const quint64 csize = quint64(huge.value(QStringLiteral("csize")).toInteger());
    QCOMPARE(huge.value(QStringLiteral("size")).toInteger(), kHugeSize);
    // With encryption the listed CRC is expected to be 0.
    QCOMPARE(huge.value(QStringLiteral("crc")).toInteger(), encrypted ? 0 : qint64(m_crc));
    QCOMPARE(huge.value(QStringLiteral("needed")).toInteger(), encrypted ? 51 : 45);
    QCOMPARE(local.value(QStringLiteral("needed")).toInteger(), huge.value(QStringLiteral("needed")).toInteger());
    // ZIP64 extras exactly as the format has them: the central one only with what does not fit, the
    // local one with both sizes behind 0xFFFFFFFF.
    QCOMPARE(huge.value(QStringLiteral("zip64")).toString(), le64(kHugeSize) + (stored ? le64(csize) : QString()));
    QCOMPARE(local.value(QStringLiteral("zip64")).toString(), le64(kHugeSize) + le64(csize));
    QCOMPARE(local.value(QStringLiteral("usize")).toInteger(), 0xFFFFFFFF);
    QCOMPARE(local.value(QStringLiteral("csize")).toInteger(), 0xFFFFFFFF);
    if (!encrypted)
        QCOMPARE(huge.value(QStringLiteral("data")).toString(), hex(kHead + QByteArray(4096 - kHead.size(), '\0')));

    const QJsonObject after = listed.at(2).toObject();
    const End end = readEnd(zip);
    // Stored data over 4 GiB puts after.txt's local header past 4 GiB, so its central extra holds
    // only the 8-byte offset (16 hex characters). The classic record then shows the 0xFFFFFFFF
    // marker in place of the offset.
    if (stored) {
        const qint64 offset = after.value(QStringLiteral("dataOffset")).toInteger();
        QVERIFY(offset > kHugeSize);
        QVERIFY(!after.value(QStringLiteral("zip64")).toString().isEmpty());
        QCOMPARE(after.value(QStringLiteral("zip64")).toString().size(), 16); // the offset alone
        QCOMPARE(after.value(QStringLiteral("needed")).toInteger(), 45);
        QVERIFY(end.zip64);
        QCOMPARE(end.centralOffset32, quint64(0xFFFFFFFF));
        QVERIFY(end.centralOffset64 > quint64(kHugeSize));
    } else {
        QVERIFY(after.value(QStringLiteral("zip64")).toString().isEmpty());
        QVERIFY(!end.zip64);
    }

    Ran ran = run(TestSupport::archiver(),
                  {QStringLiteral("t"), encrypted ? QStringLiteral("-p") + password : QStringLiteral("-p"), zip}, 1200);
    QVERIFY2(ran.exitCode == 0 && ran.output.contains("Everything is Ok"), ran.output.constData());
    ran = run(tool(QStringLiteral("bsdtar")), {QStringLiteral("-tf"), zip});
    // bsdtar prints one line per entry, so four entries give four newlines.
    QVERIFY2(ran.exitCode == 0 && ran.output.count('\n') == 4, ran.output.constData());
    ran = run(tool(QStringLiteral("zipinfo")), {zip});
    QVERIFY2(ran.exitCode == 0 && ran.output.contains(QByteArray::number(kHugeSize)), ran.output.constData());
    if (!encrypted) {
        // unzip is used only to test unencrypted archives.
        ran = run(tool(QStringLiteral("unzip")), {QStringLiteral("-tq"), zip}, 1200);
        QVERIFY2(ran.exitCode == 0, ran.output.constData());
    }
}

QTEST_GUILESS_MAIN(TestZip64Huge)
#include "tst_zip64huge.moc"
