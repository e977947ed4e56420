/*
 * Checks that SourceFile, whose size is fixed when it is opened and which reads through a window
 * of SourceFile::kWindow bytes, returns either exactly the bytes asked for or an empty array. Each
 * data row writes a pseudo-random file of kSize bytes and opens a SourceFile on it. It may then
 * change the file through the still-open QFile, and finally runs its reads in order, so later
 * reads meet whatever window the earlier ones left. A separate case checks that a FIFO in the
 * archive's place gives size 0 and no bytes.
 */
#include "SourceFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>

namespace {

struct Read
{
    qint64 offset;
    qint64 n;
    bool holds; // the file held these bytes when opened, and still does
};

using Change = std::function<void(QFile&)>;

constexpr qint64 kWindow = SourceFile::kWindow;
// Three whole windows plus a partial one, so reads can land inside, across and after each window
// and against a ragged end.
constexpr qint64 kSize = 3 * kWindow + 1234;

// Bytes that differ from any window-sized shift of themselves, so a read from the wrong place shows.
QByteArray content()
{
    QByteArray bytes(kSize, Qt::Uninitialized);
    quint32 x = 12345;
    for (qint64 i = 0; i < kSize; ++i) {
        // Each byte is the top eight bits of a 32-bit state advanced by a fixed multiply-and-add;
        // x is unsigned, so the step wraps modulo 2^32.
        x = x * 1103515245 + 12345;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class TestSourceFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsExactlyOrNothing_data();
    void readsExactlyOrNothing();
    void fifoIsNeverWaitedFor();
};

void TestSourceFile::readsExactlyOrNothing_data()
{
    QTest::addColumn<Change>("change"); // made to the file after it was opened
    QTest::addColumn<QList<Read>>("reads");

    const Change none = [](QFile&) {};
    QTest::newRow("inside the window, as a header walk reads")
        << none << QList<Read>{{0, 7, true}, {7, 49, true}, {56, 50, true}, {106, 1000, true}};
    QTest::newRow("straddling the window's end, then behind it")
        << none << QList<Read>{{0, 7, true}, {kWindow - 3, 10, true}, {kWindow - 20, 10, true}, {7, 3, true}};
    QTest::newRow("after the window, then back")
        << none << QList<Read>{{0, 7, true}, {2 * kWindow + 5, 100, true}, {5, 10, true}, {2 * kWindow, 5, true}};
    QTest::newRow("a whole window") << none << QList<Read>{{3, kWindow, true}, {3 + kWindow - 1, 1, true}};
    QTest::newRow("at the end of the file")
        << none << QList<Read>{{kSize - 7, 7, true}, {kSize - 1, 1, true}, {kSize - 100, 100, true}};
    // Each false row reaches outside 0..kSize and must give nothing: 7 bytes at kSize - 6 end one
    // byte past the end, and -1 starts before the file. 6 bytes at kSize - 6 end exactly at kSize
    // and must all come back.
    QTest::newRow("past the end of the file")
        << none << QList<Read>{{kSize - 6, 7, false}, {kSize, 1, false},    {kSize + 10, 1, false},
                               {-1, 2, false},        {kSize - 6, 6, true}, {kSize - 6, 7, false}};
    QTest::newRow("larger than the window")
        << none << QList<Read>{{10, kWindow + 1, true}, {0, kSize, true}, {0, kSize + 1, false}, {12, 4, true}};
    // The size stays as it was at opening, so appended bytes are never read: 20 bytes at kSize -
    // 10 reach 10 past that size.
    QTest::newRow("the file grew after opening")
        << Change([](QFile& f) { QVERIFY(f.seek(kSize) && f.write(QByteArray(1000, 'x')) == 1000 && f.flush()); })
        << QList<Read>{{kSize - 10, 10, true}, {kSize - 10, 20, false}, {kSize, 5, false}};
    // After the cut to kWindow, 10 bytes at kWindow - 5 reach 5 past the new end and give nothing,
    // while 5 bytes there end exactly at it.
    QTest::newRow("the file was cut short after opening") << Change([](QFile& f) { QVERIFY(f.resize(kWindow)); })
                                                          << QList<Read>{{2 * kWindow, 10, false},
                                                                         {10, 20, true},
                                                                         {kWindow - 5, 10, false},
                                                                         {kWindow - 5, 5, true},
                                                                         {10, 2 * kWindow, false}};
}

void TestSourceFile::readsExactlyOrNothing()
{
    QFETCH(Change, change);
    QFETCH(QList<Read>, reads);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive"));
    const QByteArray bytes = content();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.write(bytes) == kSize && file.flush());

    const SourceFile source(path);
    QCOMPARE(source.size(), kSize);
    // The change goes through the QFile that wrote the bytes, after SourceFile has already opened
    // the path.
    change(file);
    for (const Read& r : reads) {
        const QByteArray got = source.at(r.offset, r.n);
        const QByteArray want = r.holds ? bytes.mid(r.offset, r.n) : QByteArray();
        QVERIFY2(got == want,
                 qPrintable(QStringLiteral("%1 bytes at %2: %3 read").arg(r.n).arg(r.offset).arg(got.size())));
    }
}

QTEST_GUILESS_MAIN(TestSourceFile)
// A FIFO in an archive's place is no file to read: opening it must not wait for a writer.
void TestSourceFile::fifoIsNeverWaitedFor()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fifo.rar"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const SourceFile file(path);
    QCOMPARE(file.size(), 0);
    QCOMPARE(file.at(0, 1), QByteArray());
}

#include "tst_sourcefile.moc"
