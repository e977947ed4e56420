#include "CliRunner.h"
#include "NameClaim.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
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

// Holds each run as soon as its first archiver child runs (the listing), and lets them all go on together
// once every one is held and its child has ended: then they reach the claim and the naming of their ZIPs at
// nearly the same moment, round after round.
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
                if (!commandLine(child).isEmpty() && !held.contains(pid) && ::kill(pid_t(pid), SIGSTOP) == 0)
                    held.append(pid);
            }
        }
        if (waiting == 0)
            break;
        QTest::qWait(1);
    }
    // The children end while their runs are held; then all go.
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
    void concurrentRunsConvertEachArchiveOnce_data();
    void concurrentRunsConvertEachArchiveOnce();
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

// Two runs at once over one tree: whichever comes second to an archive waits for the first and finds its ZIP,
// so each archive is converted once. With --trash-sources, the second finds its source either converted or
// gone to the trash (said as such), never a failure of its own.
void TestConvertProcesses::concurrentRunsConvertEachArchiveOnce_data()
{
    QTest::addColumn<bool>("trash");
    QTest::newRow("sources kept") << false;
    QTest::newRow("sources to the trash") << true;
}

void TestConvertProcesses::concurrentRunsConvertEachArchiveOnce()
{
    QFETCH(bool, trash);
    QTemporaryDir home;
    const QString tree = home.filePath(QStringLiteral("tree"));
    const QString out = home.filePath(QStringLiteral("out"));
    const QString data = home.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")) && QDir().mkpath(out) && QDir().mkpath(data));
    QMap<QString, QList<Entry>> contents; // by path below the tree, without the extension
    for (int i = 0; i < 8; ++i) {
        const QString name = (i % 2 == 0 ? QString() : QStringLiteral("sub/")) + QStringLiteral("a%1").arg(i);
        contents.insert(name, sampleEntries(name));
        QVERIFY(!rarfixture::writeRar(tree + QLatin1Char('/') + name, contents.value(name)).isEmpty());
    }
    QStringList args{
        QStringLiteral("-q"), QStringLiteral("--report"), QStringLiteral("-"), QStringLiteral("-o"), out, tree};
    if (trash)
        args.prepend(QStringLiteral("--trash-sources"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int run = 0; run < 2; ++run) {
        auto p = std::make_unique<QProcess>();
        CliRunner::prepare(*p, {});
        p->setProcessEnvironment(env);
        runs.push_back(std::move(p));
    }
    for (auto& p : runs)
        p->start(CliRunner::program(), args);

    QMap<QString, QStringList> endings; // by path below the tree: "status reason" of each run
    for (auto& p : runs) {
        QVERIFY(p->waitForFinished(100000));
        const QByteArray errors = p->readAllStandardError();
        QString error;
        const QList<QJsonObject> jobs = CliRunner::readReport(p->readAllStandardOutput(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(jobs.size(), contents.size());
        bool gone = false;
        for (const QJsonObject& job : jobs) {
            const QString path =
                QFile::decodeName(QByteArray::fromHex(job.value(QLatin1String("path")).toString().toLatin1()));
            const QString status = job.value(QLatin1String("status")).toString();
            const QString reason = job.value(QLatin1String("reason")).toString();
            gone = gone || reason == QLatin1String("file not found");
            endings[QDir(tree).relativeFilePath(path).chopped(4)].append(status + QLatin1Char(' ') + reason);
        }
        // Only a source the other run took away fails a row.
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == (gone ? 1 : 0), errors.constData());
    }
    QStringList expectedZips{QStringLiteral("sub/")};
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        QStringList ending = endings.value(it.key());
        ending.sort();
        QVERIFY2(ending == (QStringList{QStringLiteral("already-converted "), QStringLiteral("converted ")}) ||
                     (trash &&
                      ending == QStringList{QStringLiteral("converted "), QStringLiteral("skipped file not found")}),
                 qPrintable(it.key() + QStringLiteral(": ") + ending.join(QStringLiteral(", "))));
        QCOMPARE(zipContents(out + QLatin1Char('/') + it.key() + QStringLiteral(".zip")), expectedContents(it.value()));
        expectedZips.append(it.key() + QStringLiteral(".zip"));
    }
    // One ZIP per archive, and nothing of the runs' own left behind.
    expectedZips.sort();
    QStringList found;
    QDirIterator files(out, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo info = files.nextFileInfo();
        found.append(QDir(out).relativeFilePath(info.filePath()) + (info.isDir() ? QStringLiteral("/") : QString()));
    }
    found.sort();
    QCOMPARE(found, expectedZips);
    QCOMPARE(namesIn(tree).size(), trash ? 1 : 5); // the emptied "sub", or every archive kept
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
    // ... and leaves its work root, its unfinished ZIP and its claim on the ZIP's name behind.
    const QString claim = NameClaim::fileName(QStringLiteral("big.zip"));
    const QStringList staleRoot = namesIn(temp.path());
    QStringList stalePending = namesIn(out.path());
    QCOMPARE(staleRoot.size(), 1);
    QCOMPARE(stalePending.size(), 2);
    QVERIFY(stalePending.removeOne(claim));

    // A run that is alive, held mid-job, keeps its folders and its claim (on the same name) while another run
    // cleans up.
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
    QVERIFY(livePending.removeOne(claim));
    QCOMPARE(liveRoot.size(), 1);
    QCOMPARE(livePending.size(), 1);

    auto next = start(args + QStringList{smallRar}, temp.path());
    QVERIFY(next->waitForFinished(60000));
    QCOMPARE(next->exitCode(), 0);
    QCOMPARE(namesIn(temp.path()), liveRoot);
    QStringList expected = livePending + QStringList{claim, QStringLiteral("small.zip")};
    expected.sort();
    QStringList names = namesIn(out.path());
    names.sort();
    QCOMPARE(names, expected);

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
    // A user's folders whose names look like a run's, holding the very names a run's folders hold, and a file
    // under the name of the job's claim.
    QTemporaryDir src;
    QTemporaryDir out;
    QTemporaryDir temp;
    const auto small = sampleEntries(QStringLiteral("small"));
    const QString rar = rarfixture::writeRar(src.filePath(QStringLiteral("small")), small).first();
    const QStringList files{out.filePath(QStringLiteral(".ferrowick-Abc123/pending.zip")),
                            out.filePath(QStringLiteral(".ferrowick-Abc123/holiday.jpg")),
                            out.filePath(NameClaim::fileName(QStringLiteral("small.zip"))),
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
    QStringList names = namesIn(out.path());
    names.sort();
    QStringList expected{QStringLiteral(".ferrowick-Abc123"), NameClaim::fileName(QStringLiteral("small.zip")),
                         QStringLiteral("small.zip")};
    expected.sort();
    QCOMPARE(names, expected);
    QCOMPARE(namesIn(temp.path()), QStringList{QStringLiteral("XFWRKabc123")});
}

QTEST_GUILESS_MAIN(TestConvertProcesses)
#include "tst_convertprocesses.moc"
