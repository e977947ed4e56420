#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace RunFixtures;
using rarfixture::Entry;

// The console converter as separate processes: runs racing for the same names.
class TestConvertProcesses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void racingRunsNeverShareAName();

private:
    std::unique_ptr<QProcess> start(const QStringList& args);

    QTemporaryDir m_temp;
};

void TestConvertProcesses::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    qputenv("TEMP", m_temp.path().toLocal8Bit());
}

std::unique_ptr<QProcess> TestConvertProcesses::start(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(TestSupport::helperProgram(QStringLiteral("ferrowick-convert")), args);
    return p;
}

void TestConvertProcesses::racingRunsNeverShareAName()
{
    // Archives of one base name in three folders, and one of them converted by two runs at once.
    QTemporaryDir src;
    QTemporaryDir out;
    QList<QList<Entry>> contents;
    QStringList archives;
    for (int i = 0; i < 3; ++i) {
        const QString folder = src.filePath(QString::number(i));
        QVERIFY(QDir().mkpath(folder));
        contents.append(sampleEntries(QStringLiteral("source %1").arg(i)));
        archives += rarfixture::writeRar(folder + QStringLiteral("/x"), contents.last());
    }
    QCOMPARE(archives.size(), 3);
    const QList<int> runs{0, 0, 1, 2, 1, 2};
    // A lost race is rare in any one round; a dozen rounds catch one in most runs of a faulty build.
    constexpr int kRounds = 12;

    QMap<int, int> expectedCount;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int source : runs) {
            processes.push_back(start({QStringLiteral("--output"), out.path(), archives.at(source)}));
            ++expectedCount[source];
        }
        for (auto& p : processes) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAll().constData());
        }
    }

    // Every run left one ZIP of its own: as many ZIPs as runs, each holding exactly one source's content.
    const QStringList zips = namesIn(out.path());
    QCOMPARE(zips.size(), kRounds * int(runs.size()));
    QMap<int, int> found;
    for (const QString& zip : zips) {
        QVERIFY2(zip == QLatin1String("x.zip") ||
                     (zip.startsWith(QLatin1String("x (")) && zip.endsWith(QLatin1String(").zip"))),
                 qPrintable(zip));
        const auto unpacked = zipContents(out.filePath(zip));
        int source = -1;
        for (int i = 0; i < contents.size(); ++i) {
            if (unpacked == expectedContents(contents.at(i)))
                source = i;
        }
        QVERIFY2(source >= 0, qPrintable(zip + QStringLiteral(" holds no source's content")));
        ++found[source];
    }
    QCOMPARE(found, expectedCount);
}

QTEST_GUILESS_MAIN(TestConvertProcesses)
#include "tst_convertprocesses.moc"
