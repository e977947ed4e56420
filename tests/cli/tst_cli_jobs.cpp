// Several jobs at once (-j): the same rows, reports and exit status as one at a time, every ZIP from its own
// source, and a stop that ends every running job. Real processes and real signals.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace RunFixtures;

namespace {

QStringList allIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The pids of parent's children that run the archiver.
QList<qint64> archiverChildren(qint64 parent)
{
    QList<qint64> children = TestSupport::childrenOf(parent);
    children.removeIf([](qint64 pid) { return TestSupport::commandLine(pid).isEmpty(); });
    return children;
}

bool archiverRuns(qint64 pid)
{
    return TestSupport::processRuns(pid);
}

QString decodedName(const QJsonObject& job, const char* key)
{
    return QFile::decodeName(QByteArray::fromHex(job.value(QLatin1String(key)).toString().toLatin1()));
}

} // namespace

class TestCliJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsOneAtATime_data();
    void sameAsOneAtATime();
    void usageErrors_data();
    void usageErrors();
    void stopEndsEveryJob();

private:
    QTemporaryDir m_temp;
    QStringList m_sources;                           // in row order
    QHash<QString, QList<rarfixture::Entry>> m_from; // source -> its entries; the set by its every volume
};

void TestCliJobs::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    qputenv("TEMP", m_temp.filePath(QStringLiteral("temp")).toLocal8Bit());
    QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("temp"))));
    // Three archives named alike in three folders, a set, a fake in the middle and one more archive; each
    // with entries of its own, so a ZIP shows which source it came from.
    const auto add = [&](const QString& folder, const QString& base, const QString& tag,
                         const rarfixture::Options& options = {}) {
        QVERIFY(QDir().mkpath(m_temp.filePath(folder)));
        const QList<rarfixture::Entry> entries = sampleEntries(tag);
        const QStringList written =
            rarfixture::writeRar(m_temp.filePath(folder + QLatin1Char('/') + base), entries, options);
        QVERIFY(!written.isEmpty());
        for (const QString& file : written) {
            m_sources.append(file);
            m_from.insert(file, entries);
        }
    };
    add(QStringLiteral("a"), QStringLiteral("same"), QStringLiteral("first"));
    add(QStringLiteral("b"), QStringLiteral("same"), QStringLiteral("second"));
    rarfixture::Options parts;
    parts.volumeSize = 1200;
    add(QStringLiteral("a"), QStringLiteral("set"), QStringLiteral("volumes"), parts);
    QCOMPARE(m_sources.size(), 5);
    const QString fake = m_temp.filePath(QStringLiteral("a/fake.rar"));
    QFile file(fake);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an archive");
    m_sources.append(fake);
    add(QStringLiteral("c"), QStringLiteral("same"), QStringLiteral("third"));
    add(QStringLiteral("c"), QStringLiteral("other"), QStringLiteral("fourth"));
}

void TestCliJobs::sameAsOneAtATime_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("-j 2") << "2";
    QTest::newRow("-j 3") << "3";
    QTest::newRow("more jobs than rows") << "20";
}

void TestCliJobs::sameAsOneAtATime()
{
    QFETCH(QString, jobs);
    const auto convert = [&](const QString& count, const QString& out, CliRunner::Result& r) {
        r = CliRunner::run(QStringList{QStringLiteral("-j"), count, QStringLiteral("--report"), QStringLiteral("-"),
                                       QStringLiteral("-o"), out} +
                           m_sources);
        QVERIFY(r.finished);
    };
    QTemporaryDir outOne;
    QTemporaryDir outMany;
    CliRunner::Result one;
    CliRunner::Result many;
    convert(QStringLiteral("1"), outOne.path(), one);
    convert(jobs, outMany.path(), many);

    // Same exit status, the same messages in the same order, the same final list.
    QCOMPARE(one.code, 1);
    QCOMPARE(many.code, one.code);
    QCOMPARE(many.errText().replace(outMany.path(), QStringLiteral("OUT")),
             one.errText().replace(outOne.path(), QStringLiteral("OUT")));
    QVERIFY2(many.errText().endsWith(QStringLiteral("Done.\nThe following files were skipped:\n%1 (not an "
                                                    "archive)\n")
                                         .arg(m_sources.at(5))),
             qPrintable(many.errText()));

    // Every row in order; every ZIP holds its own source; no name taken twice, nothing else left.
    QString error;
    const QList<QJsonObject> report = CliRunner::readReport(many.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(report.size(), m_sources.size());
    QSet<QString> zips;
    for (int i = 0; i < report.size(); ++i) {
        const QJsonObject& job = report.at(i);
        QCOMPARE(job.value(QLatin1String("row")).toInt(), i + 1);
        QCOMPARE(decodedName(job, "path"), m_sources.at(i));
        if (i == 5) {
            QCOMPARE(job.value(QLatin1String("status")).toString(), QStringLiteral("skipped"));
            QCOMPARE(job.value(QLatin1String("reason")).toString(), QStringLiteral("not an archive"));
            continue;
        }
        QCOMPARE(job.value(QLatin1String("status")).toString(), QStringLiteral("converted"));
        const QString zip = decodedName(job, "zip");
        QCOMPARE(QFileInfo(zip).absolutePath(), outMany.path());
        QCOMPARE(zipContents(zip), expectedContents(m_from.value(m_sources.at(i))));
        zips.insert(zip);
    }
    QCOMPARE(zips.size(), 5); // three singles named alike, one set, one more
    QStringList names = allIn(outMany.path());
    QCOMPARE(names,
             QStringList({QStringLiteral("other.zip"), QStringLiteral("same (2).zip"), QStringLiteral("same (3).zip"),
                          QStringLiteral("same.zip"), QStringLiteral("set.part01.zip")}));
    QCOMPARE(allIn(m_temp.filePath(QStringLiteral("temp"))), QStringList());
}

void TestCliJobs::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-j 0") << QStringList{QStringLiteral("-j"), QStringLiteral("0")};
    QTest::newRow("-j x") << QStringList{QStringLiteral("-j"), QStringLiteral("x")};
    QTest::newRow("--jobs=-2") << QStringList{QStringLiteral("--jobs=-2")};
    QTest::newRow("-j without a number") << QStringList{QStringLiteral("-j")};
}

void TestCliJobs::usageErrors()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir out;
    const CliRunner::Result r =
        CliRunner::run(QStringList{QStringLiteral("-o"), out.path()} + arguments + QStringList{m_sources.first()});
    QVERIFY(r.finished);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.errText().startsWith(QStringLiteral("ferrowick-convert: --jobs needs a number of jobs, 1 or more\n"
                                                   "Usage: ")),
             qPrintable(r.errText()));
    QCOMPARE(r.outText(), QString());
    QCOMPARE(allIn(out.path()), QStringList());
}

void TestCliJobs::stopEndsEveryJob()
{
    // Two archives whose noise keeps both jobs busy long enough to stop them in the middle.
    QTemporaryDir src;
    QStringList bigs;
    for (const char* base : {"big1", "big2"}) {
        rarfixture::Entry large;
        large.name = QStringLiteral("noise.bin");
        large.data = TestSupport::noise(64 << 20, quint32(bigs.size() + 1));
        bigs.append(rarfixture::writeRar(src.filePath(QLatin1String(base)), {large}).value(0));
        QVERIFY(!bigs.last().isEmpty());
    }
    QTemporaryDir out;
    QTemporaryDir temp;
    QProcess p;
    CliRunner::prepare(p, temp.path());
    p.start(CliRunner::program(),
            QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), out.path()} + bigs);
    QVERIFY(p.waitForStarted());

    QList<qint64> children;
    QByteArray output;
    const auto bothStarted = [&] {
        output += p.readAllStandardOutput();
        children += archiverChildren(p.processId());
        return output.count("Processing: ") == 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(bothStarted() || p.state() == QProcess::NotRunning, 60000);
    QVERIFY2(p.state() != QProcess::NotRunning, "the converter ended before both jobs were under way");
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(60000));

    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 143, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(err)));
    QCOMPARE(err, QStringLiteral("ferrowick-convert: stopped by SIGTERM; 0 of 2 converted.\n"
                                 "Not converted:\n%1 (stopped)\n%2 (stopped)\n")
                      .arg(bigs.at(0), bigs.at(1)));
    QCOMPARE(allIn(out.path()), QStringList());
    QCOMPARE(allIn(temp.path()), QStringList());
    for (qint64 child : std::as_const(children))
        QVERIFY(!archiverRuns(child));
}

QTEST_GUILESS_MAIN(TestCliJobs)
#include "tst_cli_jobs.moc"
