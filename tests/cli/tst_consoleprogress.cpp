// The console's progress line: weighted by the sources' bytes, with the job's name, the rate and the time
// left. Times are given, so every figure is exact.
#include "ConsoleProgress.h"

#include <QTest>

class TestConsoleProgress : public QObject
{
    Q_OBJECT

private slots:
    void weightedByBytes();
    void rateAndTimeLeft();
    void fitsTheWidth_data();
    void fitsTheWidth();
};

void TestConsoleProgress::weightedByBytes()
{
    ConsoleProgress p;
    p.addRow(1, QStringLiteral("/lib/big.rar"), 120'000'000);
    p.addRow(2, QStringLiteral("/lib/small.rar"), 600'000);
    QCOMPARE(p.percent(), 0);
    p.moved(1, 0.5, 0);
    QCOMPARE(p.percent(), 49); // 60 MB of 120.6
    p.ended(1, 0);
    QCOMPARE(p.percent(), 99); // the big one is nearly all of the run, but the run has not ended
    p.moved(2, 0.5, 0);
    QCOMPARE(p.percent(), 99);
    p.moved(2, 0.25, 0); // never back
    p.ended(2, 0);
    QCOMPARE(p.percent(), 100);
    // An empty source still moves the bar when it ends.
    ConsoleProgress empty;
    empty.addRow(1, QStringLiteral("a.rar"), 0);
    empty.addRow(2, QStringLiteral("b.rar"), 0);
    empty.ended(1, 0);
    QCOMPARE(empty.percent(), 50);
}

void TestConsoleProgress::rateAndTimeLeft()
{
    ConsoleProgress p;
    p.addRow(1, QStringLiteral("/lib/big.rar"), 100'000'000);
    p.addRow(2, QStringLiteral("/lib/small.rar"), 20'000'000);
    p.moved(1, 0.01, 0);
    // In the first second the rate says more about the start than about the run: none is shown.
    QVERIFY2(!p.line(200, 500).contains(QLatin1String("/s")), qPrintable(p.line(200, 500)));
    p.moved(1, 0.5, 2000); // 50 MB in 2 s: 25 MB/s, 70 MB left: 2.8 s
    const QString line = p.line(200, 2000);
    QVERIFY2(line.startsWith(QStringLiteral("[############------------------]  41%  big.rar  25.0 MB/s  0:03 left")),
             qPrintable(line));
    p.ended(1, 4000);
    p.moved(2, 0.5, 4000);
    QVERIFY2(p.line(200, 4000).contains(QStringLiteral("small.rar  27.5 MB/s  0:01 left")),
             qPrintable(p.line(200, 4000)));
    p.ended(2, 5000);
    QVERIFY2(p.line(200, 5000).endsWith(QStringLiteral("] 100%  small.rar  24.0 MB/s")), qPrintable(p.line(200, 5000)));
}

void TestConsoleProgress::fitsTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    QTest::newRow("room for all") << 120
                                  << "[#########---------------------]  33%  a-very-long-name-of-a-comic-book-volume-"
                                     "seven.rar  1.0 MB/s  0:02 left";
    QTest::newRow("the name cut in its middle") << 80
                                                << QStringLiteral("[#########---------------------]  33%  a-very-lo") +
                                                       QChar(0x2026) + QStringLiteral("seven.rar  1.0 MB/s  0:02 left");
    QTest::newRow("no room for a name") << 62 << "[#########---------------------]  33%  1.0 MB/s  0:02 left";
    QTest::newRow("no room for the rate") << 52 << "[#########---------------------]  33%";
}

void TestConsoleProgress::fitsTheWidth()
{
    QFETCH(int, width);
    QFETCH(QString, line);
    ConsoleProgress p;
    p.addRow(1, QStringLiteral("a-very-long-name-of-a-comic-book-volume-seven.rar"), 3'000'000);
    p.moved(1, 1.0 / 3, 0);
    p.moved(1, 1.0 / 3 + 1e-9, 1000);
    QCOMPARE(p.line(width, 1000), line);
    QVERIFY(p.line(width, 1000).size() < width);
}

QTEST_GUILESS_MAIN(TestConsoleProgress)
#include "tst_consoleprogress.moc"
