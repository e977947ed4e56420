#include "OutputFile.h"
#include "Packing.h"
#include "ZipTestSupport.h"

#include <QFile>
#include <QTest>

#include <zlib.h>

#include <cerrno>
#include <sys/stat.h>

using namespace ZipTest;

namespace {

// A raw Deflate stream inflated whole; empty when it is not one or has bytes after its end.
QByteArray inflated(const QByteArray& deflated, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.constData()));
    z.avail_in = uInt(deflated.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == uLong(size);
    inflateEnd(&z);
    return whole ? out : QByteArray();
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot open)");
}

} // namespace

// The ZIP writer's parts that have an interface of their own: packing from buffer to buffer, and the output
// file.
class TestZipParts : public QObject
{
    Q_OBJECT

private slots:
    void deflateWhole_data();
    void deflateWhole();
    void chunksJoinIntoOneStream();
    void encryptionFraming();
    void outputFileRewritesAndReadsBack_data();
    void outputFileRewritesAndReadsBack();
    void outputFileNeverOpensAnExistingPath();
    void outputFileIsRemovedUnlessKept();
};

void TestZipParts::deflateWhole_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("smaller");
    QTest::addColumn<bool>("worth"); // the sample's verdict
    QTest::newRow("empty") << QByteArray() << false << true;
    QTest::newRow("one byte") << QByteArray("x") << false << true;
    QTest::newRow("a tiny file") << QByteArray("note 12345\n") << false << true;
    QTest::newRow("a repeated line") << QByteArray("line\n").repeated(40) << true << true;
    QTest::newRow("text beyond the sample") << text(200 * 1024, 1) << true << true;
    QTest::newRow("noise beyond the sample") << noise(200 * 1024, 2) << false << false;
}

// Deflated only when the stream is shorter than the data, and it inflates back to the data; one scratch
// buffer serves every call.
void TestZipParts::deflateWhole()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, smaller);
    QFETCH(bool, worth);
    Zip::Packing::Compressors compressors(Zip::Packing::libdeflateLevel(Zip::Level::Normal),
                                          Zip::Packing::zlibLevel(Zip::Level::Normal));
    QCOMPARE(compressors.worthDeflating(data.constData(), data.size()), std::optional<bool>(worth));
    QByteArray scratch(16, Qt::Uninitialized);
    for (int round = 0; round < 2; ++round) {
        QByteArray out;
        const Zip::Packing::Deflated result =
            Zip::Packing::deflateWhole(compressors, data.constData(), data.size(), &scratch, &out);
        QCOMPARE(result == Zip::Packing::Deflated::Smaller, smaller);
        if (smaller) {
            QVERIFY(out.size() < data.size());
            QCOMPARE(inflated(out, data.size()), data);
        } else {
            QVERIFY(out.isEmpty());
        }
    }
}

// Chunks primed with the window before them and ended by a sync flush (the last by the stream's end) join
// into one stream.
void TestZipParts::chunksJoinIntoOneStream()
{
    const QByteArray data = text(3 * 100000 + 123, 3);
    Zip::Packing::Compressors compressors(1, 6);
    z_stream_s* z = compressors.takeStream();
    QVERIFY(z);
    QByteArray joined;
    for (qint64 at = 0; at < data.size(); at += 100000) {
        const qint64 length = std::min<qint64>(100000, data.size() - at);
        const qint64 window = std::min<qint64>(Zip::Packing::kWindowSize, at);
        QByteArray out;
        QVERIFY(Zip::Packing::deflateChunk(z, QByteArrayView(data.constData() + at - window, window),
                                           data.constData() + at, length, at + length == data.size(), &out));
        joined += out;
    }
    compressors.giveBack(z);
    QVERIFY(joined.size() < data.size() / 2);
    QCOMPARE(inflated(joined, data.size()), data);
}

// Salt and verifier before the ciphertext, the authentication code after it: 28 bytes more, and a fresh salt
// each time.
void TestZipParts::encryptionFraming()
{
    const QByteArray plain = "secret data\n";
    QByteArray first = plain;
    QByteArray second = plain;
    QString error;
    QVERIFY2(Zip::Packing::encryptInto(&first, "pw", &error), qPrintable(error));
    QVERIFY2(Zip::Packing::encryptInto(&second, "pw", &error), qPrintable(error));
    QCOMPARE(first.size(), plain.size() + 28);
    QVERIFY(!first.contains(plain));
    QVERIFY(first.left(16) != second.left(16));
}

void TestZipParts::outputFileRewritesAndReadsBack_data()
{
    QTest::addColumn<qint64>("before"); // bytes written before the header to rewrite
    QTest::addColumn<qint64>("after");  // bytes written after it, before the rewrite
    QTest::newRow("still buffered") << qint64(100) << qint64(1000);
    QTest::newRow("flushed past it") << qint64(100) << qint64(3 << 20);
    QTest::newRow("a large piece after it") << qint64(0) << qint64(600 * 1024);
}

// A header rewritten in place, whether it is still in the buffer or already in the file, and data read
// back from anywhere: the file holds exactly what was put, with the header replaced.
void TestZipParts::outputFileRewritesAndReadsBack()
{
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("out.zip"));
    const QByteArray head = noise(before, 4);
    const QByteArray tail = text(after, 5);
    QByteArray expected = head + QByteArray(30, 'h') + tail;
    {
        Zip::OutputFile file;
        QVERIFY(file.create(path, std::nullopt));
        QVERIFY(file.put(head));
        QVERIFY(file.put(QByteArray(30, 'h')));
        QVERIFY(file.put(tail));
        QCOMPARE(file.pos(), expected.size());
        QVERIFY(file.rewrite(before, QByteArray(30, 'H')));
        expected.replace(before, 30, QByteArray(30, 'H'));
        QByteArray back(qsizetype(after), Qt::Uninitialized);
        QVERIFY(file.readBack(before + 30, back.data(), after));
        QCOMPARE(back, tail);
        QVERIFY(file.sync());
        QVERIFY(file.close());
        file.keep();
    }
    QCOMPARE(contents(path), expected);
}

void TestZipParts::outputFileNeverOpensAnExistingPath()
{
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("there.zip"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("theirs");
    }
    {
        Zip::OutputFile file;
        QVERIFY(!file.create(path, std::nullopt));
        QCOMPARE(QByteArray(file.failedCall()), QByteArray("open"));
        QCOMPARE(file.error(), EEXIST);
        QVERIFY(!file.put("x", 1));
    }
    QCOMPARE(contents(path), QByteArray("theirs"));
}

// Removed when it goes without keep(), whatever was written; kept with its exact mode otherwise.
void TestZipParts::outputFileIsRemovedUnlessKept()
{
    ScratchDir dir;
    const QString dropped = dir.filePath(QStringLiteral("dropped.zip"));
    const QString kept = dir.filePath(QStringLiteral("kept.zip"));
    {
        Zip::OutputFile file;
        QVERIFY(file.create(dropped, std::nullopt));
        QVERIFY(file.put(text(3 << 20, 6)));
        QVERIFY(QFile::exists(dropped));
    }
    QVERIFY(!QFile::exists(dropped));
    {
        Zip::OutputFile file;
        QVERIFY(file.create(kept, quint16(0640)));
        QVERIFY(file.put("PK", 2));
        QVERIFY(file.close());
        file.keep();
    }
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(contents(kept), QByteArray("PK"));
}

QTEST_GUILESS_MAIN(TestZipParts)
#include "tst_zipparts.moc"
