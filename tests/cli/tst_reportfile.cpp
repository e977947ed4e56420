// The --report file: made new, never over a file that is there, and taken back by a refused run only while
// its name still holds the empty file the run made.
#include "ReportFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestReportFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opens_data();
    void opens();
    void writesWhatItIsGiven();
    void discard_data();
    void discard();
};

void TestReportFile::opens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    // An empty error means the file was opened; opens replaces {dir} with the temporary folder's
    // path.
    QTest::newRow("a new file") << "report.jsonl"
                                << "";
    QTest::newRow("a file that is there") << "there"
                                          << "the report file already exists: {dir}/there";
    // A folder under the name counts as existing too, with the same words as a file.
    QTest::newRow("a folder") << "sub"
                              << "the report file already exists: {dir}/sub";
    QTest::newRow("in a missing folder")
        << "gone/report.jsonl"
        << "cannot write the report {dir}/gone/report.jsonl: No such file or directory";
}

void TestReportFile::opens()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Every row plants there holding kept, so the check after open proves that no row, the
    // new-file row included, wrote over an existing file.
    QFile there(dir.filePath(QStringLiteral("there")));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.write("kept");
    there.close();

    ReportFile report;
    QCOMPARE(report.open(dir.filePath(name)), error.replace(QStringLiteral("{dir}"), dir.path()));
    QVERIFY(!report.stopped());
    QFile kept(dir.filePath(QStringLiteral("there")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
}

void TestReportFile::writesWhatItIsGiven()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("report.jsonl"));
    {
        ReportFile report;
        QCOMPARE(report.open(name), QString());
        QCOMPARE(report.write("{\"row\":1}\n"), QString());
        QCOMPARE(report.write("{\"row\":2}\n"), QString());
    }
    QFile written(name);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file holds exactly the bytes given, in order, with nothing added between writes.
    QCOMPARE(written.readAll(), QByteArray("{\"row\":1}\n{\"row\":2}\n"));
}

void TestReportFile::discard_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("gone");

    // meanwhile says what happens between open and discard: nothing, a write through the
    // ReportFile, or a new file under the same name; gone is whether discard removes the name.
    QTest::newRow("the empty file it made") << "" << true;
    QTest::newRow("written to") << "written" << false;
    QTest::newRow("another file under its name") << "replaced" << false;
}

void TestReportFile::discard()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, gone);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("report.jsonl"));
    ReportFile report;
    QCOMPARE(report.open(name), QString());
    if (meanwhile == QLatin1String("written")) {
        QCOMPARE(report.write("{}\n"), QString());
    } else if (meanwhile == QLatin1String("replaced")) {
        // Removing first and then creating makes a new file under the name, instead of truncating
        // the one ReportFile made.
        QVERIFY(QFile::remove(name));
        QFile other(name);
        QVERIFY(other.open(QIODevice::WriteOnly)); // empty too: only the file itself tells them apart
    }
    report.discard();
    // Only the untouched empty file the ReportFile made disappears; a written one, or one put
    // there by something else, stays.
    QCOMPARE(QFile::exists(name), !gone);
}

QTEST_GUILESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
