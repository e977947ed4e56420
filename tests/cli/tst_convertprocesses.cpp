#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace RunFixtures;
using rarfixture::Entry;

namespace {

QList<QByteArray> commandLine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\0') : QList<QByteArray>();
}

// Holds each run as soon as its archiver packs the ZIP, and lets them all go on together once every one
// is held: then they reach the naming of their ZIPs at nearly the same moment, round after round.
bool lineUp(const std::vector<std::unique_ptr<QProcess>>& runs)
{
    QList<qint64> held;
    for (int tries = 0; tries < 20000; ++tries) {
        int waiting = 0;
        for (const auto& run : runs) {
            const qint64 pid = run->processId();
            if (run->state() == QProcess::NotRunning || held.contains(pid))
                continue;
            ++waiting;
            for (qint64 child : TestSupport::childrenOf(pid)) {
                if (commandLine(child).value(1) == "a" && ::kill(pid_t(pid), SIGSTOP) == 0)
                    held.append(pid);
            }
        }
        if (waiting == 0)
            break;
        QTest::qWait(1);
    }
    // The packing ends while its run is held; then all go.
    const auto packing = [&] {
        for (qint64 pid : std::as_const(held)) {
            if (!TestSupport::childrenOf(pid).isEmpty())
                return true;
        }
        return false;
    };
    const bool packed = QTest::qWaitFor([&] { return !packing(); }, 30000);
    for (qint64 pid : std::as_const(held))
        ::kill(pid_t(pid), SIGCONT);
    return packed;
}

} // namespace

// The console converter as separate processes: runs racing for the same names.
class TestConvertProcesses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void racingRunsNeverShareAName();
    void killedRunIsCleanedUpByTheNext();
    void foldersNamedLikeOursAreLeftAlone();

private:
    std::unique_ptr<QProcess> start(const QStringList& args, const QString& temp = {});
    // Waits until the run is in the middle of a job (its ZIP under way in outFolder, the archiver at
    // work) and freezes its archiver there; returns the archiver's pid.
    qint64 freezeMidJob(QProcess& run, const QString& outFolder);

    QTemporaryDir m_temp;
};

void TestConvertProcesses::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    qputenv("TEMP", m_temp.path().toLocal8Bit());
}

std::unique_ptr<QProcess> TestConvertProcesses::start(const QStringList& args, const QString& temp)
{
    auto p = std::make_unique<QProcess>();
    CliRunner::prepare(*p, temp);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(CliRunner::program(), args);
    return p;
}

void TestConvertProcesses::racingRunsNeverShareAName()
{
    // Six runs at once, each converting an archive of one base name from a folder of its own, round after
    // round into one output folder. Every archive differs, so no run finds its ZIP already there.
    QTemporaryDir src;
    QTemporaryDir out;
    QList<QList<Entry>> contents;
    QStringList archives;
    constexpr int kRuns = 6;
    // About one round in six loses a name to a replacing publisher; sixteen rounds catch it nearly always.
    constexpr int kRounds = 16;
    for (int i = 0; i < kRounds * kRuns; ++i) {
        const QString folder = src.filePath(QString::number(i));
        QVERIFY(QDir().mkpath(folder));
        contents.append(sampleEntries(QStringLiteral("source %1").arg(i)));
        archives += rarfixture::writeRar(folder + QStringLiteral("/x"), contents.last());
    }
    QCOMPARE(archives.size(), kRounds * kRuns);

    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int run = 0; run < kRuns; ++run)
            processes.push_back(start({QStringLiteral("--output"), out.path(), archives.at(round * kRuns + run)}));
        QVERIFY(lineUp(processes));
        for (auto& p : processes) {
            QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAll().constData());
        }
    }

    // Every run left one ZIP of its own: as many ZIPs as runs, each holding exactly one source's content.
    const QStringList zips = namesIn(out.path());
    QCOMPARE(zips.size(), kRounds * kRuns);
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
    QCOMPARE(found.size(), kRounds * kRuns);
    for (const int count : std::as_const(found))
        QCOMPARE(count, 1);
}

qint64 TestConvertProcesses::freezeMidJob(QProcess& run, const QString& outFolder)
{
    if (!run.waitForStarted(10000))
        return -1;
    for (int tries = 0; tries < 30000 && run.state() == QProcess::Running; ++tries) {
        const bool pending = namesIn(outFolder).join(QLatin1Char(' ')).contains(QLatin1String(".ferrowick-"));
        const QList<qint64> children = TestSupport::childrenOf(run.processId());
        if (pending && children.size() == 1 && ::kill(pid_t(children.first()), SIGSTOP) == 0) {
            const qint64 child = children.first();
            const auto state = [&] { return TestSupport::processState(child); };
            // Stopped, unless it ended just before the signal (then the next child is the one) ...
            if (QTest::qWaitFor([&] { return state() == 'T' || !TestSupport::processRuns(child); }) && state() == 'T') {
                // ... and the archiver itself, not a child caught before it started the program.
                if (TestSupport::runsArchiver(child))
                    return child;
                ::kill(pid_t(child), SIGCONT);
            }
        }
        QTest::qWait(2);
    }
    return -1;
}

void TestConvertProcesses::killedRunIsCleanedUpByTheNext()
{
    // Big enough that the archiver is caught at work; incompressible, so packing takes a while.
    QTemporaryDir src;
    QTemporaryDir out;
    QTemporaryDir temp;
    QList<Entry> big;
    for (int i = 0; i < 3; ++i) {
        big.append(Entry{QStringLiteral("part%1.bin").arg(i), Entry::File, TestSupport::noise(8 << 20, i), {}});
    }
    const QString bigRar = rarfixture::writeRar(src.filePath(QStringLiteral("big")), big).first();
    const auto small = sampleEntries(QStringLiteral("small"));
    const QString smallRar = rarfixture::writeRar(src.filePath(QStringLiteral("small")), small).first();
    const QStringList args{QStringLiteral("--output"), out.path()};
    QList<qint64> frozen; // never left stopped, whatever fails
    const auto release = qScopeGuard([&] {
        for (qint64 pid : std::as_const(frozen)) {
            if (TestSupport::processState(pid) == 'T')
                ::kill(pid_t(pid), SIGKILL);
        }
    });

    // A run killed mid-job: its archiver goes with it (sent SIGTERM, seen pending while frozen) ...
    auto killed = start(args + QStringList{bigRar}, temp.path());
    const qint64 orphan = freezeMidJob(*killed, out.path());
    QVERIFY(orphan > 0);
    frozen.append(orphan);
    ::kill(pid_t(killed->processId()), SIGKILL);
    QVERIFY(killed->waitForFinished(10000));
    QTRY_VERIFY(TestSupport::signalPending(orphan, SIGTERM) || !TestSupport::processRuns(orphan));
    ::kill(pid_t(orphan), SIGCONT);
    QTRY_VERIFY(!TestSupport::processRuns(orphan));
    frozen.removeOne(orphan);
    // ... and leaves its work root and its unfinished ZIP behind.
    const QStringList staleRoot = namesIn(temp.path());
    const QStringList stalePending = namesIn(out.path());
    QCOMPARE(staleRoot.size(), 1);
    QCOMPARE(stalePending.size(), 1);

    // A run that is alive, held mid-job, keeps its folders while another run cleans up.
    auto live = start(args + QStringList{bigRar}, temp.path());
    const qint64 held = freezeMidJob(*live, out.path());
    QVERIFY(held > 0);
    frozen.append(held);
    QStringList liveRoot = namesIn(temp.path());
    QStringList livePending = namesIn(out.path());
    for (const QString& name : staleRoot)
        liveRoot.removeOne(name);
    for (const QString& name : stalePending)
        livePending.removeOne(name);
    QCOMPARE(liveRoot.size(), 1);
    QCOMPARE(livePending.size(), 1);

    auto next = start(args + QStringList{smallRar}, temp.path());
    QVERIFY(next->waitForFinished(60000));
    QCOMPARE(next->exitCode(), 0);
    QCOMPARE(namesIn(temp.path()), liveRoot);
    QCOMPARE(namesIn(out.path()), livePending + QStringList{QStringLiteral("small.zip")});

    ::kill(pid_t(held), SIGCONT);
    frozen.removeOne(held);
    QVERIFY(live->waitForFinished(60000));
    QCOMPARE(live->exitCode(), 0);
    QCOMPARE(namesIn(temp.path()), QStringList());
    QCOMPARE(namesIn(out.path()), (QStringList{QStringLiteral("big.zip"), QStringLiteral("small.zip")}));
    QCOMPARE(zipContents(out.filePath(QStringLiteral("small.zip"))), expectedContents(small));
    QCOMPARE(zipContents(out.filePath(QStringLiteral("big.zip"))), expectedContents(big));
}

void TestConvertProcesses::foldersNamedLikeOursAreLeftAlone()
{
    // A user's folders whose names look like a run's, holding the very names a run's folders hold.
    QTemporaryDir src;
    QTemporaryDir out;
    QTemporaryDir temp;
    const auto small = sampleEntries(QStringLiteral("small"));
    const QString rar = rarfixture::writeRar(src.filePath(QStringLiteral("small")), small).first();
    const QStringList files{out.filePath(QStringLiteral(".ferrowick-Abc123/pending.zip")),
                            out.filePath(QStringLiteral(".ferrowick-Abc123/holiday.jpg")),
                            temp.filePath(QStringLiteral("XFWRKabc123/7zzs")),
                            temp.filePath(QStringLiteral("XFWRKabc123/unpack-abc123/letter.txt"))};
    for (const QString& file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file.toUtf8()) > 0);
    }

    auto run = start({QStringLiteral("--output"), out.path(), rar}, temp.path());
    QVERIFY(run->waitForFinished(60000));
    QCOMPARE(run->exitCode(), 0);
    for (const QString& file : files) {
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly) && f.readAll() == file.toUtf8(), qPrintable(file));
    }
    QCOMPARE(namesIn(out.path()), (QStringList{QStringLiteral(".ferrowick-Abc123"), QStringLiteral("small.zip")}));
    QCOMPARE(namesIn(temp.path()), QStringList{QStringLiteral("XFWRKabc123")});
}

QTEST_GUILESS_MAIN(TestConvertProcesses)
#include "tst_convertprocesses.moc"
