/*
 * Drives whole conversion runs through RunWorker on RAR fixtures written into a temporary source
 * folder. FakeRunView supplies the choices and records progress, while ScriptedPrompts answers and
 * collects the messages. Most tests go through runJobs, which takes SHA-256 digests of the source
 * folder before and after the run and records any source that changed. After every test, cleanup
 * checks that the work root under TEMP is gone, the busy pointer is off, no source changed and the
 * bar stayed in range. ZIPs are checked by extracting them with the staged archiver and comparing
 * the result with the fixture entries.
 */
#include "ConversionRun.h"
#include "Crc32.h"
#include "FolderTree.h"
#include "Lifetime.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "RunWorker.h"
#include "ScriptedPrompts.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <climits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace RunFixtures;
using rarfixture::Entry;

// Each private slot is a test, and its _data companion supplies the rows. init and cleanup bracket
// every row.
class TestConversionRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void plainArchiveToChosenFolder();
    void barMovesWithinAJob_data();
    void barMovesWithinAJob();
    void besideSource();
    void volumeSets_data();
    void volumeSets();
    void eachVolumeOnItsOwn();
    void lookAlikeNamesAreNoSet();
    void everyRowEndsOnce_data();
    void everyRowEndsOnce();
    void missingVolumeNamedOnTheSetsRow_data();
    void missingVolumeNamedOnTheSetsRow();
    void failuresAreListedAndOthersConverted();
    void notesReachTheFinalMessage();
    void trashesSourcesOnceTheirZipPassed_data();
    void trashesSourcesOnceTheirZipPassed();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void plantedToolInTempIsNeverRun();
    void workRootThatCannotBeCreated();
    void temporaryFolder_data();
    void temporaryFolder();
    void existingZipIsKept();
    void secondRunFindsItsZip_data();
    void secondRunFindsItsZip();
    void oneJobNeverPoisonsTheNext_data();
    void oneJobNeverPoisonsTheNext();
    void stopMidJobLeavesNothingBehind();
    void notRegularFilesAreNeverOpened_data();
    void notRegularFilesAreNeverOpened();
    void fifoAmongVolumes_data();
    void fifoAmongVolumes();

private:
    // Paths below the temporary source folder, which init empties before each test.
    QString src(const QString& name) const { return m_src.filePath(name); }
    QStringList write(const QString& base, const QList<Entry>& entries, const rarfixture::Options& options = {});
    RunReport runJobs(const QStringList& jobs);

    QTemporaryDir m_src;
    QTemporaryDir m_out;
    QTemporaryDir m_temp;
    ScriptedPrompts m_prompts;
    // Replaced in init, so recorded values and choices never carry over from one test to the next.
    FakeRunView m_view;
    // Filled by runJobs with every source path whose digest changed or vanished; cleanup expects
    // it to be empty.
    QStringList m_changedSources;
};

void TestConversionRun::initTestCase()
{
    // zipContents needs the archiver, so without one every test is skipped.
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
}

void TestConversionRun::init()
{
    // Clears any stop requested by an earlier test, such as stopMidJobLeavesNothingBehind.
    Lifetime::resetForTests();
    m_prompts.reset();
    m_changedSources.clear();
    m_view = FakeRunView();
    // Ends with a slash, as a typed output folder may.
    m_view.current.outputFolder = m_out.path() + QLatin1Char('/');
    // Every run makes its work root under TEMP. Pointing TEMP at m_temp lets cleanup check that
    // the root was removed.
    qputenv("TEMP", m_temp.path().toLocal8Bit());
    for (const QString& name : namesIn(m_src.path())) {
        // QFile::remove fails on folders, so folders a test left behind, such as subfolder sets or
        // planted folders, are removed as whole trees.
        if (!QFile::remove(src(name)))
            QDir(src(name)).removeRecursively();
    }
    // Only files are expected here: the ZIPs the runs wrote and files that tests placed.
    for (const QString& name : namesIn(m_out.path()))
        QFile::remove(m_out.filePath(name));
}

void TestConversionRun::cleanup()
{
    // Every run removes its work root, whatever happened.
    QCOMPARE(namesIn(m_temp.path()), QStringList());
    QVERIFY(!m_view.busy);
    QCOMPARE(m_changedSources, QStringList());
    // The bar stays within 0..100 and only moves forward until it is emptied at the end.
    const QList<int>& values = m_view.values;
    for (const int value : values)
        QVERIFY(value >= 0 && value <= 100);
    // The last value is left out of the order check, because the final reset to 0 goes backward.
    // For the values 0, 40, 100, 0, only 0 <= 40 <= 100 is checked.
    for (qsizetype i = 1; i + 1 < values.size(); ++i)
        QVERIFY(values[i] >= values[i - 1]);
    // A refused run shows no progress, so an empty list passes.
    if (!values.isEmpty())
        QCOMPARE(values.last(), 0);
}

QStringList TestConversionRun::write(const QString& base, const QList<Entry>& entries,
                                     const rarfixture::Options& options)
{
    return rarfixture::writeRar(src(base), entries, options);
}

RunReport TestConversionRun::runJobs(const QStringList& jobs)
{
    const auto before = folderDigest(m_src.path());
    // As the window and the console run it: on a thread of its own, the view and the prompts answered here.
    RunWorker worker(jobs, m_view, m_prompts, QStringLiteral("Form1.PushButton2_Click"));
    RunReport report;
    bool finished = false;
    // Capturing by reference holds because the lambda only runs while this function waits below.
    connect(&worker, &RunWorker::finished, this, [&](const RunReport& ended) {
        report = ended;
        finished = true;
    });
    worker.start();
    // QTRY_VERIFY_WITH_TIMEOUT leaves the enclosing function with a bare return on failure, which
    // a function returning RunReport cannot do, so it runs inside a void lambda. It processes
    // events while waiting, which lets the finished signal arrive.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, 240000); }();
    // Sources are never changed or removed, whatever happened to them.
    const auto after = folderDigest(m_src.path());
    // Only paths present before the run are checked: an altered or vanished file counts, but a new
    // file does not.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (after.value(it.key()) != it.value())
            m_changedSources.append(it.key());
    }
    return report;
}

void TestConversionRun::plainArchiveToChosenFolder()
{
    const auto entries = sampleEntries(QStringLiteral("plain"));
    const QStringList rar = write(QStringLiteral("plain"), entries);

    const RunReport report = runJobs(rar);
    QCOMPARE(report.skipped, QStringList());
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(m_view.started, QStringList{QStringLiteral("Processing: plain.rar")});
    QCOMPARE(m_view.captions.first(), QStringLiteral("Processing: plain.rar"));
    // When the run ends, the caption returns to "Progress Bar".
    QCOMPARE(m_view.captions.last(), QStringLiteral("Progress Bar"));
    // The one job takes the bar from empty to full, then it is emptied.
    QCOMPARE(m_view.spans(), (QList<std::pair<int, int>>{{0, 100}, {0, 0}}));
    QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("plain.zip")});
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("plain.zip"))), expectedContents(entries));
}

void TestConversionRun::barMovesWithinAJob_data()
{
    QTest::addColumn<int>("jobs");
    // The jobs choice is 1 in one row and 2 in the other, and both rows expect the same bar.
    QTest::newRow("on this thread") << 1;
    QTest::newRow("on workers") << 2;
}

void TestConversionRun::barMovesWithinAJob()
{
    QFETCH(int, jobs);
    m_view.current.jobs = jobs;
    // Enough data that unpacking and packing each report along the way.
    QList<Entry> entries;
    // 12 entries of 1 MiB (1 << 20 bytes) each, 12 MiB in all, each made with its own index.
    for (int i = 0; i < 12; ++i)
        entries.append(Entry{QStringLiteral("page%1.bin").arg(i), Entry::File, TestSupport::noise(1 << 20, i), {}});
    const QStringList rar = write(QStringLiteral("big"), entries);

    runJobs(rar);
    QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("big.zip")});
    QList<int> within;
    // Collects the values strictly between 0 and 100 shown under this job's caption. Finding at
    // least one proves that the bar moved inside the job, not only at its ends.
    for (qsizetype i = 0; i < m_view.values.size(); ++i) {
        if (m_view.captions.at(i) == QLatin1String("Processing: big.rar") && m_view.values.at(i) > 0 &&
            m_view.values.at(i) < 100)
            within.append(m_view.values.at(i));
    }
    QVERIFY2(!within.isEmpty(), qPrintable(QStringLiteral("values shown: %1").arg(m_view.values.size())));
    QCOMPARE(m_view.spans(), (QList<std::pair<int, int>>{{0, 100}, {0, 0}}));
}

void TestConversionRun::besideSource()
{
    const auto entries = sampleEntries(QStringLiteral("beside"));
    const QStringList rar = write(QStringLiteral("a"), entries);
    m_view.current.toChosenFolder = false;
    m_view.current.besideSource = true;
    // A folder that does not exist, showing that the output folder is not used when the ZIP goes
    // beside the source.
    m_view.current.outputFolder = QStringLiteral("/nonexistent/ignored");
    runJobs(rar);
    // The ZIP lands next to its RAR in the source folder.
    QCOMPARE(namesIn(m_src.path()), (QStringList{QStringLiteral("a.rar"), QStringLiteral("a.zip")}));
    QCOMPARE(namesIn(m_out.path()), QStringList());
}

void TestConversionRun::volumeSets_data()
{
    QTest::addColumn<int>("naming"); // 0 part, 1 old
    QTest::addColumn<int>("digits");
    QTest::addColumn<QList<int>>("listed"); // volume indexes put in the list, in this order
    QTest::addColumn<bool>("deleteFirst");
    QTest::addColumn<QString>("zip"); // expected ZIP, empty when the set is skipped

    QTest::newRow("part01 in order") << 0 << 2 << QList<int>{0, 1, 2} << false << "Photos.part01.zip";
    QTest::newRow("part01 out of order") << 0 << 2 << QList<int>{2, 0, 1} << false << "Photos.part01.zip";
    QTest::newRow("single digit") << 0 << 1 << QList<int>{0, 1, 2} << false << "Photos.part1.zip";
    QTest::newRow("three digits") << 0 << 3 << QList<int>{1, 2, 0} << false << "Photos.part001.zip";
    // Volume 0 is on disk but not listed. Listing only later volumes still converts the whole set
    // from its first volume.
    QTest::newRow("head only on disk") << 0 << 2 << QList<int>{1, 2} << false << "Photos.part01.zip";
    // The same list with volume 0 deleted, so every row is skipped.
    QTest::newRow("head missing") << 0 << 2 << QList<int>{1, 2} << true << "";
    QTest::newRow("old in order") << 1 << 2 << QList<int>{0, 1, 2} << false << "Photos.zip";
    QTest::newRow("old out of order") << 1 << 2 << QList<int>{2, 1, 0} << false << "Photos.zip";
    // Only the last old-style volume is listed, and the set is still found and converted.
    QTest::newRow("old head only on disk") << 1 << 2 << QList<int>{2} << false << "Photos.zip";
    QTest::newRow("old head missing") << 1 << 2 << QList<int>{1, 2} << true << "";
}

void TestConversionRun::volumeSets()
{
    QFETCH(int, naming);
    QFETCH(int, digits);
    QFETCH(QList<int>, listed);
    QFETCH(bool, deleteFirst);
    QFETCH(QString, zip);

    auto entries = sampleEntries(QStringLiteral("set"));
    // 40000 bytes in 16000-byte volumes, plus the sample tree, give the three volumes checked
    // below.
    entries.append(Entry{QStringLiteral("big.bin"), Entry::File, QByteArray(40000, 'b'), {}});
    rarfixture::Options options;
    options.volumeSize = 16000;
    options.naming = naming == 0 ? rarfixture::Naming::Part : rarfixture::Naming::Old;
    options.partDigits = digits;
    const QStringList volumes = write(QStringLiteral("Photos"), entries, options);
    QCOMPARE(volumes.size(), 3);
    if (deleteFirst)
        QVERIFY(QFile::remove(volumes.first()));
    QStringList jobs;
    for (int index : listed)
        jobs << volumes.at(index);

    const RunReport report = runJobs(jobs);
    // Every row takes the bar through its share, the set's first volume converting the whole set in its own.
    QCOMPARE(m_view.started.size(), jobs.size());
    using Spans = QList<std::pair<int, int>>;
    // Each row gets an equal share of the bar. With 3 rows, 100 / 3 gives 0..33, 33..67 and
    // 67..100, followed by the reset {0, 0}.
    const QMap<qsizetype, Spans> shares{
        {1, {{0, 100}, {0, 0}}}, {2, {{0, 50}, {50, 100}, {0, 0}}}, {3, {{0, 33}, {33, 67}, {67, 100}, {0, 0}}}};
    QCOMPARE(m_view.spans(), shares.value(jobs.size()));
    if (zip.isEmpty()) {
        // No first volume: every row says so on its own line.
        QCOMPARE(namesIn(m_out.path()), QStringList());
        QCOMPARE(report.skipped.size(), jobs.size());
        for (int i = 0; i < jobs.size(); ++i) {
            // Each skipped line is the row's own path followed by its reason in parentheses.
            QCOMPARE(report.skipped.at(i), jobs.at(i) + QStringLiteral(" (missing volume)"));
            QCOMPARE(report.outcomes.at(i).reason, QStringLiteral("missing volume"));
        }
    } else {
        QCOMPARE(report.skipped, QStringList());
        QCOMPARE(namesIn(m_out.path()), QStringList{zip});
        QCOMPARE(zipContents(m_out.filePath(zip)), expectedContents(entries));
    }
}

void TestConversionRun::eachVolumeOnItsOwn()
{
    auto entries = sampleEntries(QStringLiteral("each"));
    entries.append(Entry{QStringLiteral("big.bin"), Entry::File, QByteArray(40000, 'b'), {}});
    rarfixture::Options options;
    options.volumeSize = 16000;
    const QStringList volumes = write(QStringLiteral("Photos"), entries, options);
    // Each listed volume becomes its own job.
    m_view.current.oneZipPerSet = false;

    const RunReport report = runJobs(volumes);
    // The first volume carries the set; the later ones cannot be unpacked alone and are listed as what they are.
    QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("Photos.part01.zip")});
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("Photos.part01.zip"))), expectedContents(entries));
    QCOMPARE(report.skipped, (QStringList{volumes.at(1) + QStringLiteral(" (later volume of a set)"),
                                          volumes.at(2) + QStringLiteral(" (later volume of a set)")}));
}

void TestConversionRun::lookAlikeNamesAreNoSet()
{
    QStringList jobs;
    // Names that end in digits, or that look like part of the old-style set below, each written as
    // a separate single archive.
    for (const QString& name : {QStringLiteral("department12"), QStringLiteral("demo"), QStringLiteral("archive2")})
        jobs += write(name, sampleEntries(name));
    auto entries = sampleEntries(QStringLiteral("archive"));
    entries.append(Entry{QStringLiteral("big.bin"), Entry::File, QByteArray(40000, 'b'), {}});
    rarfixture::Options old;
    old.volumeSize = 16000;
    old.naming = rarfixture::Naming::Old;
    // An old-naming set "archive" sits next to "archive2", which must not be taken as one of its
    // volumes.
    jobs += write(QStringLiteral("archive"), entries, old);
    QFile noExtension(src(QStringLiteral("noext")));
    // A copy of department12.rar with no extension, which is still converted, into noext.zip.
    QVERIFY(QFile::copy(jobs.first(), noExtension.fileName()));
    jobs << noExtension.fileName();

    const RunReport report = runJobs(jobs);
    QCOMPARE(report.skipped, QStringList());
    QCOMPARE(namesIn(m_out.path()),
             (QStringList{QStringLiteral("archive.zip"), QStringLiteral("archive2.zip"), QStringLiteral("demo.zip"),
                          QStringLiteral("department12.zip"), QStringLiteral("noext.zip")}));
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("archive.zip"))), expectedContents(entries));
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("demo.zip"))),
             expectedContents(sampleEntries(QStringLiteral("demo"))));
}

void TestConversionRun::everyRowEndsOnce_data()
{
    using rarfixture::Format;
    QTest::addColumn<QList<SetFixture>>("sets");
    QTest::addColumn<QStringList>("rows"); // relative to the source folder, which is the current folder; "/x" absolute
    QTest::addColumn<bool>("eachVolume");
    QTest::addColumn<QStringList>("expected"); // per row: the ZIP's name, or "(reason)"

    // Two sets whose names differ only in letter case stay two sets. Each row ends in its own
    // set's ZIP, named after that set's first volume.
    QTest::newRow("sets differing in letter case")
        << QList<SetFixture>{partSet(QStringLiteral("Comic Pack"), 3), partSet(QStringLiteral("comic pack"), 3)}
        << QStringList{"Comic Pack.part01.rar", "comic pack.part01.rar", "Comic Pack.part02.rar",
                       "comic pack.part02.rar", "comic pack.part03.rar", "Comic Pack.part03.rar"}
        << false << QStringList{"Comic Pack.part01.zip", "comic pack.part01.zip", "Comic Pack.part01.zip",
                                "comic pack.part01.zip", "comic pack.part01.zip", "Comic Pack.part01.zip"};
    // One set numbered with one digit (RAR5) and one with two (RAR4) share the base name "a" and
    // remain two sets.
    QTest::newRow("part1 and part01 of different sets")
        << QList<SetFixture>{partSet(QStringLiteral("a"), 2, 1), partSet(QStringLiteral("a"), 2, 2, Format::Rar4)}
        << QStringList{"a.part01.rar", "a.part1.rar", "a.part2.rar", "a.part02.rar"} << false
        << QStringList{"a.part01.zip", "a.part1.zip", "a.part1.zip", "a.part01.zip"};
    // Single archives named like volumes form no set, and each gets its own ZIP.
    QTest::newRow("independent archives named like volumes")
        << QList<SetFixture>{single(QStringLiteral("x.part1")), single(QStringLiteral("x.part2"), Format::Rar4),
                             single(QStringLiteral("x.part3"))}
        << QStringList{"x.part1.rar", "x.part2.rar", "x.part3.rar"} << false
        << QStringList{"x.part1.zip", "x.part2.zip", "x.part3.zip"};

    // 119 volumes are listed from last to first, and every row ends in the one big.zip.
    const SetFixture big = oldSet(QStringLiteral("big"), 119);
    QStringList bigRows;
    for (int i = 118; i >= 0; --i)
        bigRows << big.volume(i);
    QTest::newRow("119 volumes in the old naming")
        << QList<SetFixture>{big} << bigRows << false << QStringList(bigRows.size(), QStringLiteral("big.zip"));

    // The same volumes are named by relative, dot, absolute-with-".." and doubled-slash paths. The
    // part1 volume appears twice, and all four rows end in x.part1.zip.
    QTest::newRow("one set named three ways")
        << QList<SetFixture>{partSet(QStringLiteral("a/x"), 3, 1)}
        << QStringList{"a/x.part1.rar", "./a/x.part2.rar", "/a/../a/x.part3.rar", "a//x.part1.rar"} << false
        << QStringList(4, QStringLiteral("x.part1.zip"));

    // In each-volume mode only the first volume converts, even though it is listed second.
    QTest::newRow("each volume, complete set")
        << QList<SetFixture>{partSet(QStringLiteral("P"), 3)}
        << QStringList{"P.part02.rar", "P.part01.rar", "P.part03.rar"} << true
        << QStringList{"(later volume of a set)", "P.part01.zip", "(later volume of a set)"};
    // V's second volume, V.r00, is not listed. V.rar still converts the set, and V.r01 is reported
    // as a later volume.
    QTest::newRow("each volume, old naming")
        << QList<SetFixture>{oldSet(QStringLiteral("B"), 3), oldSet(QStringLiteral("V"), 3, Format::Rar5)}
        << QStringList{"B.rar", "B.r00", "B.r01", "V.r01", "V.rar"} << true
        << QStringList{"B.zip", "(later volume of a set)", "(later volume of a set)", "(later volume of a set)",
                       "V.zip"};
}

void TestConversionRun::everyRowEndsOnce()
{
    QFETCH(QList<SetFixture>, sets);
    QFETCH(QStringList, rows);
    QFETCH(bool, eachVolume);
    QFETCH(QStringList, expected);

    QMap<QString, QMap<QString, QByteArray>> contentOfZip;
    for (const SetFixture& set : sets) {
        // writeSet returns one path per volume written.
        QCOMPARE(writeSet(m_src.path(), set).size(), set.volumes);
        contentOfZip.insert(set.zipName(), expectedContents(set.entries()));
    }
    QStringList jobs;
    for (const QString& row : rows)
        jobs << (row.startsWith(QLatin1Char('/')) ? m_src.path() + row : row);
    m_view.current.oneZipPerSet = !eachVolume;
    const QString cwd = QDir::currentPath();
    // Relative rows resolve against the current folder, so it is switched for the run and restored
    // afterwards.
    QVERIFY(QDir::setCurrent(m_src.path()));
    const RunReport report = runJobs(jobs);
    QVERIFY(QDir::setCurrent(cwd));

    // Every row ends exactly once: converted into a ZIP that exists, or skipped with a reason.
    QCOMPARE(report.outcomes.size(), rows.size());
    QStringList ended;
    for (int i = 0; i < report.outcomes.size(); ++i) {
        const JobOutcome& outcome = report.outcomes.at(i);
        // Rows are numbered from 1, in list order.
        QCOMPARE(outcome.row, i + 1);
        QCOMPARE(outcome.path, jobs.at(i));
        // A converted row has no reason, and every other end has one.
        QCOMPARE(outcome.end == JobEnd::Converted, outcome.reason.isEmpty());
        if (outcome.end == JobEnd::Converted) {
            QVERIFY2(QFileInfo(outcome.zipPath).isFile(), qPrintable(outcome.zipPath));
            ended << QFileInfo(outcome.zipPath).fileName();
        } else {
            ended << QStringLiteral("(") + outcome.reason + QLatin1Char(')');
        }
    }
    QCOMPARE(ended, expected);

    // One ZIP per set, each holding what its own set holds.
    QStringList zips;
    // Keeps the distinct ZIP names in first-seen order, then sorts them to compare with the
    // name-sorted folder listing.
    for (const QString& e : expected) {
        if (!e.startsWith(QLatin1Char('(')) && !zips.contains(e))
            zips << e;
    }
    zips.sort();
    QCOMPARE(namesIn(m_out.path()), zips);
    for (const QString& zip : zips)
        QCOMPARE(zipContents(m_out.filePath(zip)), contentOfZip.value(zip));
}

void TestConversionRun::missingVolumeNamedOnTheSetsRow_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("eachVolume");
    QTest::addColumn<QStringList>("expected"); // per row: its reason
    QTest::addColumn<QStringList>("skipped");  // the final message's lines

    // The test removes x.part2 from the set x.part1..x.part4. The missing volume is named on the
    // row of the earliest listed volume, and every other listed volume points to that volume. The
    // final message names the set as x.part1.rar: one line in one-ZIP mode, one line per row in
    // each-volume mode.
    const QString missing = QStringLiteral("missing volume: x.part2.rar");
    const QString see1 = QStringLiteral("later volume of a set: see x.part1.rar");
    QTest::newRow("one ZIP per set") << QStringList{"x.part1.rar", "x.part3.rar", "x.part4.rar"} << false
                                     << QStringList{missing, see1, see1}
                                     << QStringList{"x.part1.rar (" + missing + ")"};
    QTest::newRow("later volumes listed first")
        << QStringList{"x.part4.rar", "x.part3.rar", "x.part1.rar"} << false << QStringList{see1, see1, missing}
        << QStringList{"x.part1.rar (" + missing + ")"};
    QTest::newRow("first volume not listed")
        << QStringList{"x.part3.rar", "x.part4.rar"} << false
        << QStringList{missing, QStringLiteral("later volume of a set: see x.part3.rar")}
        << QStringList{"x.part1.rar (" + missing + ")"};
    QTest::newRow("each volume") << QStringList{"x.part1.rar", "x.part3.rar", "x.part4.rar"} << true
                                 << QStringList{missing, see1, see1}
                                 << QStringList{"x.part1.rar (" + missing + ")", "x.part3.rar (" + see1 + ")",
                                                "x.part4.rar (" + see1 + ")"};
}

void TestConversionRun::missingVolumeNamedOnTheSetsRow()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, eachVolume);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, skipped);

    const SetFixture set = partSet(QStringLiteral("x"), 4, 1);
    QCOMPARE(writeSet(m_src.path(), set).size(), 4);
    // Removes the second volume, so the set is incomplete.
    QVERIFY(QFile::remove(src(QStringLiteral("x.part2.rar"))));
    QStringList jobs;
    for (const QString& row : rows)
        jobs << src(row);
    m_view.current.oneZipPerSet = !eachVolume;
    const RunReport report = runJobs(jobs);

    // No ZIP is made for an incomplete set, in either mode.
    QCOMPARE(namesIn(m_out.path()), QStringList());
    QStringList reasons;
    for (const JobOutcome& outcome : report.outcomes)
        reasons << outcome.reason;
    QCOMPARE(reasons, expected);
    QStringList lines;
    for (const QString& line : report.skipped)
        lines << QFileInfo(line).fileName();
    QCOMPARE(lines, skipped);
}

void TestConversionRun::failuresAreListedAndOthersConverted()
{
    const QStringList good1 = write(QStringLiteral("good1"), sampleEntries(QStringLiteral("1")));
    const QStringList damaged = write(QStringLiteral("damaged"), sampleEntries(QStringLiteral("d")));
    // Damages one byte of the archive in place.
    QFile f(damaged.first());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[bytes.size() - 200] = char(bytes[bytes.size() - 200] ^ 0x55); // inside the stored data
    f.seek(0);
    f.write(bytes);
    f.close();
    // A text file with a .rar name.
    QFile text(src(QStringLiteral("notes.rar")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("just some text, not an archive\n");
    text.close();
    const QStringList good2 = write(QStringLiteral("good2"), sampleEntries(QStringLiteral("2")));

    // The failed jobs sit between the good ones, which are still converted.
    const RunReport report = runJobs(good1 + damaged + QStringList{text.fileName()} + good2);
    QCOMPARE(namesIn(m_out.path()), (QStringList{QStringLiteral("good1.zip"), QStringLiteral("good2.zip")}));
    // The damaged archive's reason names the file whose CRC failed, which is the Unicode-named
    // file from sampleEntries.
    QCOMPARE(report.skipped, (QStringList{damaged.first() + QStringLiteral(" (damaged or incomplete: CRC failed in "
                                                                           "Gr\u00FC\u00DFe \u540D\u524D.txt)"),
                                          text.fileName() + QStringLiteral(" (not an archive)")}));
    // The final message ends with the skipped lines joined by CRLF.
    QCOMPARE(m_prompts.messages().last(),
             QStringLiteral("Done.\r\nThe following files were skipped because they could not be read:\r\n") +
                 report.skipped.join(QStringLiteral("\r\n")));
}

void TestConversionRun::trashesSourcesOnceTheirZipPassed_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("a run") << false;
    QTest::newRow("a dry run moves nothing") << true;
}

// Asked to, the run itself moves a converted job's sources to the trash, and its outcome says what went;
// a skipped job's source stays where it is.
void TestConversionRun::trashesSourcesOnceTheirZipPassed()
{
    QFETCH(bool, dryRun);
    QTemporaryDir data; // the home trash goes below it
    QVERIFY(data.isValid());
    // The home trash follows XDG_DATA_HOME, so moved files land in data/Trash/files. The guard
    // unsets the variable when the test ends.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
    const QStringList good = write(QStringLiteral("good"), sampleEntries(QStringLiteral("g")));
    QFile text(src(QStringLiteral("notes.rar")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("just some text, not an archive\n");
    text.close();
    m_view.current.trashSources = true;
    m_view.current.dryRun = dryRun;

    // Not through runJobs, which holds every source unchanged: here the run moves some on purpose.
    RunWorker worker(good + QStringList{text.fileName()}, m_view, m_prompts, QStringLiteral("Form1.PushButton2_Click"));
    QSignalSpy finished(&worker, &RunWorker::finished);
    worker.start();
    // Waits up to 240 seconds, the same limit runJobs uses.
    QVERIFY(finished.wait(240000));
    // The spy holds each emission. first().first() is the RunReport argument of the first
    // emission.
    const RunReport report = finished.first().first().value<RunReport>();
    QCOMPARE(report.outcomes.size(), 2);
    const JobOutcome& converted = report.outcomes.at(0);
    QCOMPARE(converted.end, dryRun ? JobEnd::WouldConvert : JobEnd::Converted);
    QCOMPARE(converted.trash.asked, !dryRun);
    // A real run moves exactly the job's sources, while a dry run neither asks nor moves anything.
    QCOMPARE(converted.trash.moved, dryRun ? QStringList() : converted.sources);
    QCOMPARE(converted.trash.kept, QStringList());
    // good.rar is gone after a real run and still present after a dry one.
    QCOMPARE(QFile::exists(good.first()), dryRun);
    QCOMPARE(namesIn(data.path() + QStringLiteral("/Trash/files")),
             dryRun ? QStringList() : QStringList{QStringLiteral("good.rar")});
    if (!dryRun)
        QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("good.zip")});
    const JobOutcome& skipped = report.outcomes.at(1);
    QCOMPARE(skipped.end, JobEnd::Skipped);
    // The skipped job's source is not offered to the trash.
    QVERIFY(!skipped.trash.asked);
    QVERIFY(QFile::exists(text.fileName()));
}

void TestConversionRun::notesReachTheFinalMessage()
{
    rarfixture::Options commented;
    commented.format = rarfixture::Format::Rar4;
    commented.comment = "a comment";
    commented.commentIn = rarfixture::CommentIn::ServiceBlock;
    const QStringList kept = write(QStringLiteral("kept"), sampleEntries(QStringLiteral("k")), commented);
    // Two archives carry the same RAR4 comment in a service block, and only the second is altered
    // below.
    const QStringList lost = write(QStringLiteral("lost"), sampleEntries(QStringLiteral("l")), commented);
    // The CMT block after the 20 bytes of marker and main header says its data is compressed, as RAR 3.x writes it.
    QFile f(lost.first());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[20 + 25] = '\x33';
    // The header CRC covers the 33 bytes after its own 2-byte field. It is stored as the low 16
    // bits of CRC-32, low byte first, at offsets 20 and 21. Recomputing it lets the altered
    // archive still convert, as the empty skipped list below requires.
    const quint16 crc = crc32(bytes.mid(20 + 2, 33)) & 0xFFFF;
    bytes[20] = char(crc & 0xFF);
    bytes[21] = char(crc >> 8);
    QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
    f.close();

    const RunReport report = runJobs(kept + lost);
    QCOMPARE(report.skipped, QStringList());
    QCOMPARE(report.outcomes.size(), 2);
    // The untouched archive keeps its comment and gets no note.
    QCOMPARE(report.outcomes.at(0).notes, QStringList());
    QCOMPARE(report.outcomes.at(1).notes, QStringList{QStringLiteral("comment not kept")});
    // In the run's notes, each note is prefixed with its archive's path.
    QCOMPARE(report.notes, QStringList{lost.first() + QStringLiteral(": comment not kept")});
    // The notes get their own block in the final message.
    QCOMPARE(m_prompts.messages().last(),
             QStringLiteral("Done.\r\nThe ZIPs of these archives could not keep everything:\r\n") +
                 report.notes.first());
}

void TestConversionRun::refusalsWriteNothing_data()
{
    QTest::addColumn<bool>("withJobs");
    QTest::addColumn<QString>("message");
    // Both rows point at a missing output folder. The empty list is still answered with its own
    // message.
    QTest::newRow("empty list") << false << "No files added.";
    QTest::newRow("missing folder") << true << "Folder does not exist. Please select another folder.";
}

void TestConversionRun::refusalsWriteNothing()
{
    QFETCH(bool, withJobs);
    QFETCH(QString, message);
    // A folder that does not exist below the output folder.
    m_view.current.outputFolder = m_out.filePath(QStringLiteral("missing/"));
    const QStringList jobs = withJobs ? write(QStringLiteral("x"), sampleEntries(QStringLiteral("x"))) : QStringList();
    const RunReport report = runJobs(jobs);
    QVERIFY(report.refused);
    QCOMPARE(m_prompts.messages(), QStringList{message});
    // The refusal comes before the busy pointer or the bar is touched.
    QCOMPARE(m_view.busyChanges, 0);
    QCOMPARE(m_view.captions, QStringList());
    QCOMPARE(namesIn(m_out.path()), QStringList());
}

void TestConversionRun::plantedToolInTempIsNeverRun()
{
    const QString marker = m_src.filePath(QStringLiteral("planted-ran"));
    // Places executable shell scripts under archiver-like names in TEMP. Each one creates the
    // marker file if it is ever run.
    for (const QString& name : {QStringLiteral("7zzs"), QStringLiteral("7z"), QStringLiteral("7z.exe")}) {
        QFile tool(m_temp.filePath(name));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\ntouch '" + marker.toLocal8Bit() + "'\nexit 0\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const auto entries = sampleEntries(QStringLiteral("p"));
    runJobs(write(QStringLiteral("p"), entries));
    // The marker is absent, so no planted script ran, and the ZIP is still complete.
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("p.zip"))), expectedContents(entries));
    // Removed so that cleanup finds TEMP empty.
    for (const QString& name : {QStringLiteral("7zzs"), QStringLiteral("7z"), QStringLiteral("7z.exe")})
        QVERIFY(QFile::remove(m_temp.filePath(name)));
}

void TestConversionRun::workRootThatCannotBeCreated()
{
    // TEMP is a folder the user may write in, but its path is so long that no name fits inside.
    QByteArray deep = QFile::encodeName(m_temp.path());
    // Built in a "long" folder under m_temp, which is removed at the end.
    QVERIFY(::mkdir((deep += "/long").constData(), 0700) == 0);
    while (deep.size() < PATH_MAX - 8) {
        // Adds components of up to 200 'd's. The last one is trimmed to PATH_MAX - 9 - size, so
        // the path ends at exactly size + 1 + (PATH_MAX - 9 - size) = PATH_MAX - 8 bytes.
        deep += '/' + QByteArray(std::min<qsizetype>(200, PATH_MAX - 9 - deep.size()), 'd');
        QVERIFY2(::mkdir(deep.constData(), 0700) == 0, deep.constData());
    }
    qputenv("TEMP", deep);
    const QStringList rar = write(QStringLiteral("w"), sampleEntries(QStringLiteral("w")));
    const RunReport report = runJobs(rar);
    // The failure raises one error report, which names the caller passed to RunWorker.
    QCOMPARE(m_prompts.errorReports().size(), 1);
    QVERIFY(m_prompts.errorReports().first().contains(QStringLiteral("Form1.PushButton2_Click at line 124")));
    // The job is skipped with its reason, and nothing is written.
    QCOMPARE(report.skipped, QStringList{rar.first() + QStringLiteral(" (cannot create the work folder)")});
    QCOMPARE(namesIn(m_out.path()), QStringList());
    // FolderTree::remove clears the deep tree so that cleanup finds TEMP empty.
    QVERIFY(FolderTree::remove(m_temp.filePath(QStringLiteral("long"))));
}

void TestConversionRun::temporaryFolder_data()
{
    QTest::addColumn<QString>("temp");   // "missing", "file" or "ok"
    QTest::addColumn<QString>("tmpdir"); // the same
    QTest::addColumn<bool>("systemMissing");
    QTest::addColumn<QString>("used"); // where the work root went: TEMP, TMPDIR, or empty for a refusal
    QTest::newRow("TEMP") << "ok"
                          << "ok" << false << "TEMP";
    QTest::newRow("TEMP missing") << "missing"
                                  << "ok" << false << "TMPDIR";
    QTest::newRow("TEMP a file") << "file"
                                 << "ok" << false << "TMPDIR";
    // TEMP is missing, TMPDIR is a file and the system folder points to a missing path. With no
    // usable place, the run is refused.
    QTest::newRow("none usable") << "missing"
                                 << "file" << true << "";
}

void TestConversionRun::temporaryFolder()
{
    QFETCH(QString, temp);
    QFETCH(QString, tmpdir);
    QFETCH(bool, systemMissing);
    QFETCH(QString, used);
    QTemporaryDir other;
    // "ok" gives the folder itself, "missing" a path below it that is never made, and "file" a
    // path where an empty file is made first.
    const auto place = [&](const QString& kind, const QString& folder) {
        if (kind == QLatin1String("ok"))
            return folder;
        const QString path = folder + QStringLiteral("/") + kind;
        if (kind == QLatin1String("file"))
            QFile(path).open(QIODevice::WriteOnly);
        return path;
    };
    qputenv("TEMP", QFile::encodeName(place(temp, m_temp.path())));
    // TMPDIR is process-wide, so its value is saved and restored below.
    const QByteArray savedTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(place(tmpdir, other.path())));
    // Points the system fallback folder at a path that does not exist.
    if (systemMissing)
        TempFolder::setSystemFolderForTests(m_temp.filePath(QStringLiteral("none")));
    // The root folder's listing, compared after the run to show that no work root was made there.
    const QStringList rootBefore = QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden);

    const auto entries = sampleEntries(QStringLiteral("t"));
    const QStringList rar = write(QStringLiteral("t"), entries);
    QString rootSeenIn;
    QTimer watch;
    // Polls every millisecond for a name containing "XFWRK" in the TEMP and TMPDIR folders, and
    // records which folder it was seen in.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (const auto& [name, folder] : {std::pair{"TEMP", m_temp.path()}, std::pair{"TMPDIR", other.path()}}) {
            if (namesIn(folder).join(QLatin1Char(' ')).contains(QLatin1String("XFWRK")))
                rootSeenIn = QString::fromLatin1(name);
        }
    });
    watch.start(1);
    const RunReport report = runJobs(rar);
    watch.stop();
    // Undoes the system-folder redirection before any check can end the test.
    TempFolder::setSystemFolderForTests({});
    if (savedTmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmpdir);

    if (used.isEmpty()) {
        // Refused once, before anything was written anywhere.
        QVERIFY(report.refused);
        QCOMPARE(m_prompts.messages(),
                 QStringList{QStringLiteral("No usable temporary folder: set TEMP or TMPDIR to a writable folder.")});
        QCOMPARE(m_view.busyChanges, 0);
        QCOMPARE(namesIn(m_out.path()), QStringList());
    } else {
        QCOMPARE(rootSeenIn, used);
        QCOMPARE(zipContents(m_out.filePath(QStringLiteral("t.zip"))), expectedContents(entries));
    }
    QCOMPARE(QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden), rootBefore);
    // The TMPDIR folder is left empty, apart from the file its row made.
    QCOMPARE(namesIn(other.path()),
             tmpdir == QLatin1String("file") ? QStringList{QStringLiteral("file")} : QStringList());
    // Removes the file made for a "file" TEMP row, so that cleanup finds TEMP empty.
    QFile::remove(m_temp.filePath(QStringLiteral("file")));
}

void TestConversionRun::existingZipIsKept()
{
    QFile existing(m_out.filePath(QStringLiteral("e.zip")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("my own file");
    existing.close();
    const auto entries = sampleEntries(QStringLiteral("e"));
    runJobs(write(QStringLiteral("e"), entries));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    // The existing file keeps its bytes, and the new ZIP takes the next free name, "e (2).zip".
    QCOMPARE(existing.readAll(), QByteArray("my own file"));
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("e (2).zip"))), expectedContents(entries));
}

// The window's second run over the same archive writes nothing and says which ZIP holds it already, however
// the output folder was typed (relative ones from the current folder).
void TestConversionRun::secondRunFindsItsZip_data()
{
    QTest::addColumn<QString>("folder"); // "OUT" stands for the output folder's name
    QTest::addColumn<QString>("here");   // the current folder: "out", its parent, or a sibling ("src")
    QTest::newRow("absolute") << QStringLiteral("ABSOLUTE/") << QStringLiteral("out");
    QTest::newRow("relative") << QStringLiteral("OUT") << QStringLiteral("parent");
    QTest::newRow("dot") << QStringLiteral("./") << QStringLiteral("out");
    // Relies on the source and output temporary folders sharing a parent, so "../OUT/" from the
    // source folder reaches the output folder.
    QTest::newRow("through a sibling") << QStringLiteral("../OUT/") << QStringLiteral("src");
}

void TestConversionRun::secondRunFindsItsZip()
{
    QFETCH(QString, folder);
    QFETCH(QString, here);
    const QString before = QDir::currentPath();
    // Restores the current folder however the test ends.
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    const QFileInfo out(m_out.path());
    QVERIFY(QDir::setCurrent(here == QLatin1String("out")      ? out.filePath()
                             : here == QLatin1String("parent") ? out.path()
                                                               : m_src.path()));
    // Turns the row into a real path: ABSOLUTE becomes the output folder's full path, and OUT
    // becomes its last name.
    folder.replace(QLatin1String("ABSOLUTE"), out.filePath()).replace(QLatin1String("OUT"), out.fileName());
    m_view.current.outputFolder = folder;
    const auto entries = sampleEntries(QStringLiteral("again"));
    const QStringList rar = write(QStringLiteral("again"), entries);
    runJobs(rar);
    const QString zip = m_out.filePath(QStringLiteral("again.zip"));
    QFile first(zip);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    // The second run starts with fresh messages and a fresh view that keeps the same choices.
    m_prompts.reset();
    const RunChoices current = m_view.current;
    m_view = FakeRunView();
    m_view.current = current;

    const RunReport report = runJobs(rar);
    QCOMPARE(report.skipped, QStringList());
    // The second run writes nothing new and skips nothing.
    QCOMPARE(report.zips, QStringList());
    QCOMPARE(report.outcomes.size(), 1);
    QCOMPARE(report.outcomes.first().end, JobEnd::AlreadyConverted);
    QCOMPARE(QFileInfo(report.outcomes.first().zipPath), QFileInfo(zip));
    QCOMPARE(
        m_prompts.messages(),
        QStringList{
            QStringLiteral("Done.\r\nAlready converted: %1 -> %2").arg(rar.first(), report.outcomes.first().zipPath)});
    QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("again.zip")});
    first.close();
    QVERIFY(first.open(QIODevice::ReadOnly));
    // The ZIP's bytes are unchanged by the second run.
    QCOMPARE(first.readAll(), bytes);
}

void TestConversionRun::oneJobNeverPoisonsTheNext_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("firstEnds"); // the first job's line: "converted" or its reason
    QTest::newRow("code-page names") << QStringLiteral("code page") << "converted";
    // Names no file system here would take: the ZIP holds them all the same.
    QTest::newRow("name too long") << QStringLiteral("long name") << "converted";
    QTest::newRow("path too long") << QStringLiteral("deep") << "converted";
}

void TestConversionRun::oneJobNeverPoisonsTheNext()
{
    QFETCH(QString, kind);
    QFETCH(QString, firstEnds);
    // The first archive holds a normal file plus entries whose names are given as raw bytes.
    QList<Entry> bad{{QStringLiteral("ok.txt"), Entry::File, "ok", {}}};
    Entry odd{QStringLiteral("unused"), Entry::File, "odd", {}};
    // Two raw byte names, one of them inside a folder.
    if (kind == QLatin1String("code page")) {
        odd.rawName = "dir\x94/f\xe9.txt";
        bad.append(odd);
        odd.rawName = QByteArray("\x81") + "ber.txt";
    } else if (kind == QLatin1String("long name")) {
        // One name component of 256 bytes.
        odd.rawName = QByteArray(256, 'n');
    } else {
        // 25 folders of 200 bytes each plus a slash make 5025 bytes; adding f.txt makes 5030 bytes
        // in all.
        for (int i = 0; i < 25; ++i)
            odd.rawName += QByteArray(200, char('a' + i)) + '/';
        odd.rawName += "f.txt";
    }
    bad.append(odd);
    // The archive with the odd names is written as RAR4.
    const QStringList first = write(QStringLiteral("first"), bad, {.format = rarfixture::Format::Rar4});
    const auto entries = sampleEntries(QStringLiteral("second"));
    const QStringList second = write(QStringLiteral("second"), entries);

    const RunReport report = runJobs(first + second);
    QCOMPARE(report.outcomes.size(), 2);
    const JobOutcome& one = report.outcomes.at(0);
    // Every row expects the archive with the odd names to convert as well.
    QCOMPARE(one.end == JobEnd::Converted ? QStringLiteral("converted") : one.reason, firstEnds);
    QVERIFY2(report.outcomes.at(1).end == JobEnd::Converted, qPrintable(report.outcomes.at(1).reason));
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("second.zip"))), expectedContents(entries));
    // Neither job raises an error report.
    QCOMPARE(m_prompts.errorReports(), QStringList());
}

void TestConversionRun::stopMidJobLeavesNothingBehind()
{
    // Incompressible and big enough that the stop comes while the archiver works on the first job.
    QList<Entry> big;
    // Two entries of 8 MiB (8 << 20 bytes) each.
    for (int i = 0; i < 2; ++i) {
        big.append(Entry{QStringLiteral("part%1.bin").arg(i), Entry::File, TestSupport::noise(8 << 20, i), {}});
    }
    const QStringList jobs =
        write(QStringLiteral("big"), big) + write(QStringLiteral("next"), sampleEntries(QStringLiteral("n")));
    QTimer poll;
    // Requests the stop once the output folder shows a name containing ".ferrowick-" and this
    // process has a child process, so the stop falls inside the first job.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (namesIn(m_out.path()).join(QLatin1Char(' ')).contains(QLatin1String(".ferrowick-")) &&
            !TestSupport::childrenOf(QCoreApplication::applicationPid()).isEmpty())
            Lifetime::requestStop();
    });
    poll.start(1);

    const RunReport report = runJobs(jobs);
    poll.stop();
    QVERIFY(Lifetime::stopRequested());
    QVERIFY(report.stopped);
    // After the stop, no ZIP is recorded and none is left in the output folder.
    QCOMPARE(report.zips, QStringList());
    QCOMPARE(m_prompts.messages(), QStringList()); // a stopped run ends without its final message
    QCOMPARE(namesIn(m_out.path()), QStringList());
    // No child process outlives the stop.
    QCOMPARE(TestSupport::childrenOf(QCoreApplication::applicationPid()), QList<qint64>());
    m_view.busy = false; // the window that asked to stop is going away, and its bar with it
    // Clears the recorded bar, so cleanup's end-at-0 check does not apply to this stopped run.
    m_view.values.clear();
}

void TestConversionRun::notRegularFilesAreNeverOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("device") << "device";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a FIFO") << "link";
}

void TestConversionRun::notRegularFilesAreNeverOpened()
{
    QFETCH(QString, kind);
    QString odd = src(QStringLiteral("odd.rar"));
    const QByteArray native = QFile::encodeName(odd);
    // Makes a FIFO named pipe.rar. For the link row, odd.rar becomes a symbolic link to it.
    if (kind == QLatin1String("fifo") || kind == QLatin1String("link")) {
        // Opening it would wait for a writer that never comes.
        const QString fifo = src(QStringLiteral("pipe.rar"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        if (kind == QLatin1String("fifo"))
            odd = fifo;
        else
            QVERIFY(QFile::link(fifo, odd));
    } else if (kind == QLatin1String("socket")) {
        // Binding a UNIX socket at odd.rar leaves a socket file there after it is closed.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path has a fixed size, and the path must fit with its terminating zero.
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, native.constData());
        QVERIFY(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(s);
    } else if (kind == QLatin1String("device")) {
        // A character device outside the source folder.
        odd = QStringLiteral("/dev/zero");
    } else {
        // A folder named odd.rar.
        QVERIFY(QDir().mkdir(odd));
    }
    const auto entries = sampleEntries(QStringLiteral("after"));
    const QStringList good = write(QStringLiteral("good"), entries);

    // The odd entry comes first, so converting the good archive after it shows that the run went
    // on.
    const RunReport report = runJobs(QStringList{odd} + good);
    QCOMPARE(report.skipped, QStringList{odd + QStringLiteral(" (not a regular file)")});
    QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("good.zip")});
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("good.zip"))), expectedContents(entries));
    // Removes whichever of odd.rar and pipe.rar exist, whether folder, link, FIFO or socket.
    for (const QString& name : {QStringLiteral("odd.rar"), QStringLiteral("pipe.rar")})
        FolderTree::remove(src(name));
}

void TestConversionRun::fifoAmongVolumes_data()
{
    QTest::addColumn<bool>("eachVolume");
    QTest::addColumn<QString>("fifoName");
    // part04 follows the three volumes, and part00 comes before part01 in the numbering.
    QTest::newRow("one ZIP per set, next volume's name") << false << "Photos.part04.rar";
    QTest::newRow("one ZIP per set, first volume's name") << false << "Photos.part00.rar";
    QTest::newRow("each volume, next volume's name") << true << "Photos.part04.rar";
    QTest::newRow("each volume, first volume's name") << true << "Photos.part00.rar";
}

void TestConversionRun::fifoAmongVolumes()
{
    QFETCH(bool, eachVolume);
    QFETCH(QString, fifoName);
    auto entries = sampleEntries(QStringLiteral("fifo"));
    entries.append(Entry{QStringLiteral("big.bin"), Entry::File, QByteArray(40000, 'b'), {}});
    rarfixture::Options options;
    options.volumeSize = 16000;
    const QStringList volumes = write(QStringLiteral("Photos"), entries, options);
    QCOMPARE(volumes.size(), 3);
    // Reading its header would wait for a writer that never comes.
    const QString fifo = src(fifoName);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    m_view.current.oneZipPerSet = !eachVolume;

    // The FIFO is listed between the set's volumes.
    const RunReport report = runJobs(QStringList{volumes.at(0), fifo, volumes.at(1), volumes.at(2)});
    QCOMPARE(namesIn(m_out.path()), QStringList{QStringLiteral("Photos.part01.zip")});
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("Photos.part01.zip"))), expectedContents(entries));
    QStringList skipped{fifo + QStringLiteral(" (not a regular file)")};
    // In each-volume mode the later volumes are also skipped, each reported as a later volume. In
    // one-ZIP mode they go with the set's job.
    if (eachVolume) {
        skipped << volumes.at(1) + QStringLiteral(" (later volume of a set)")
                << volumes.at(2) + QStringLiteral(" (later volume of a set)");
    }
    QCOMPARE(report.skipped, skipped);
    // Removing the FIFO does not open it, so the removal does not block.
    QVERIFY(QFile::remove(fifo));
}

QTEST_GUILESS_MAIN(TestConversionRun)
#include "tst_conversionrun.moc"
