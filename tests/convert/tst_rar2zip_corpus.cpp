/*
 * Runs the RAR-to-ZIP conversion and the volume-set grouping on every row of the corpus table,
 * with one data row per first volume. initTestCase skips the whole run when no corpus is found.
 * Otherwise it writes the embedded archiver once into m_tools, and every later test uses that copy
 * both to convert and to list. convertsEverySet checks the outcome, any files left in the work
 * root, and the ZIP's counts against the row. groupsEveryVolumeSet hands the whole folder to the
 * volume finder as a job list and checks which jobs it claims for the set.
 */
#include "Convert.h"
#include "ConvertTestSupport.h"
#include "EmbeddedArchiver.h"
#include "Lifetime.h"
#include "ScriptedPrompts.h"
#include "StringJobList.h"
#include "TestSupport.h"
#include "VolumeSets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Converts every set of the shared corpus of real RAR archives: what the archiver unpacks without a
// password becomes a ZIP with the same content, the rest fails with a reason and leaves nothing.
class TestRar2ZipCorpus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { Lifetime::resetForTests(); }
    void convertsEverySet_data();
    void convertsEverySet();
    void groupsEveryVolumeSet_data();
    void groupsEveryVolumeSet();

private:
    // Holds the written archiver and also serves as the lister's tool folder, so it must outlive
    // every test function.
    QTemporaryDir m_tools;
    QString m_archiver;
};

void TestRar2ZipCorpus::initTestCase()
{
    if (TestSupport::corpusDir().isEmpty()) {
        // Said plainly, so that a run without the corpus is not mistaken for one that converted it.
        const QString set = qEnvironmentVariable("FQ_CORPUS_DIR");
        const QByteArray why =
            (set.isEmpty() ? QStringLiteral("FQ_CORPUS_DIR is not set")
                           : QStringLiteral("FQ_CORPUS_DIR=%1 holds no expected.tsv").arg(QDir(set).absolutePath()))
                .toLocal8Bit() +
            ": the RAR corpus test converted nothing (scripts/dev.sh test points it at ../shared/corpus when that "
            "folder exists)";
        QSKIP(why.constData());
    }
    QVERIFY(m_tools.isValid());
    Failure staged;
    // Returns the archiver's path inside m_tools; any failure is recorded in staged rather than
    // returned.
    m_archiver = EmbeddedArchiver::writeTo(m_tools.path(), staged);
    QVERIFY2(!staged.failed(), qPrintable(staged.reason()));
}

void TestRar2ZipCorpus::convertsEverySet_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("expectOk");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("symlinks");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("encrypted");

    const QString corpus = TestSupport::corpusDir();
    for (const QHash<QString, QString>& row : ConvertTest::corpusRows()) {
        const QString first = row.value(QStringLiteral("first_volume"));
        // The row is named after its first volume. A row counts as encrypted when its password
        // column holds anything, and as expected to succeed only when expect_without_password is
        // exactly "ok".
        QTest::newRow(qPrintable(first)) << corpus + QLatin1Char('/') + first
                                         << (row.value(QStringLiteral("expect_without_password")) ==
                                             QLatin1String("ok"))
                                         << row.value(QStringLiteral("files")).toInt()
                                         << row.value(QStringLiteral("symlinks")).toInt()
                                         << row.value(QStringLiteral("unpacked_bytes")).toLongLong()
                                         << !row.value(QStringLiteral("password")).isEmpty();
    }
}

void TestRar2ZipCorpus::convertsEverySet()
{
    QFETCH(QString, source);
    QFETCH(bool, expectOk);
    QFETCH(int, files);
    QFETCH(int, symlinks);
    QFETCH(qint64, bytes);
    QFETCH(bool, encrypted);

    QTemporaryDir out;
    QTemporaryDir workRoot;
    ScriptedPrompts prompts;
    const Convert::Result result =
        Convert::Rar2Zip(source, out.path(), {.archiver = m_archiver, .workRoot = workRoot.path()}, prompts);

    // These two checks apply to both outcomes: no prompt may report an error, and the conversion
    // must leave its work root empty whether it succeeded or failed.
    QCOMPARE(prompts.errorReports(), QStringList());
    QCOMPARE(ConvertTest::entriesBelow(workRoot.path()), QStringList());
    if (!expectOk) {
        QVERIFY2(result.end != JobEnd::Converted, qPrintable(result.zipPath));
        // One of the known reasons, with what it names after it ("missing volume: x.part2.rar").
        const QStringList known = ConvertTest::knownReasons();
        QVERIFY2(std::any_of(known.cbegin(), known.cend(),
                             [&](const QString& r) {
                                 // A reason matches a known one exactly, or as that reason
                                 // followed by ": " and a name. So "missing volume: x.part2.rar"
                                 // matches "missing volume", but "missing volumes" would not.
                                 return result.reason == r || result.reason.startsWith(r + QStringLiteral(": "));
                             }),
                 qPrintable(result.reason));
        // A set with a password must fail for the password reason specifically, not for any other
        // known reason.
        if (encrypted)
            QCOMPARE(result.reason, QString::fromLatin1(Convert::Reason::kPassword));
        qInfo("%s: %s", qPrintable(QFileInfo(source).fileName()), qPrintable(result.reason));
        QCOMPARE(ConvertTest::entriesBelow(out.path()), QStringList());
        return;
    }
    QVERIFY2(result.end == JobEnd::Converted, qPrintable(result.reason));
    // completeBaseName drops only the last suffix, so "a.part1.rar" must yield "a.part1.zip" as
    // the only entry in the output folder.
    const QString zipName = QFileInfo(source).completeBaseName() + QStringLiteral(".zip");
    QCOMPARE(ConvertTest::entriesBelow(out.path()), QStringList{zipName});
    QCOMPARE(result.zipPath, out.filePath(zipName));

    // The counts the corpus records for the source, read back from the ZIP.
    const Convert::Listing zip = ConvertTest::list(m_archiver, result.zipPath);
    int zipFiles = 0;
    int zipLinks = 0;
    qint64 fileBytes = 0;
    qint64 linkBytes = 0;
    for (const Convert::ListedEntry& e : zip.entries) {
        // Symlinks are counted apart from regular files, and folders are counted in neither total.
        if (e.symlink) {
            ++zipLinks;
            linkBytes += e.size;
        } else if (!e.folder) {
            ++zipFiles;
            fileBytes += e.size;
        }
    }
    QCOMPARE(zipFiles, files);
    QCOMPARE(zipLinks, symlinks);
    // The corpus sums the sizes the source lists; a link's listed size depends on the archive's format.
    QVERIFY2(fileBytes <= bytes && bytes <= fileBytes + linkBytes,
             qPrintable(QStringLiteral("%1 + %2 vs %3").arg(fileBytes).arg(linkBytes).arg(bytes)));
}

void TestRar2ZipCorpus::groupsEveryVolumeSet_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("volumes"); // 0: a later volume whose first volume the corpus lacks

    const QString corpus = TestSupport::corpusDir();
    for (const QHash<QString, QString>& row : ConvertTest::corpusRows()) {
        const QString first = row.value(QStringLiteral("first_volume"));
        // A "later volume only" row expects 0. A "single" naming expects 1 whatever its volumes
        // column says.
        const bool laterOnly = row.value(QStringLiteral("note")).contains(QLatin1String("later volume only"));
        const int volumes = row.value(QStringLiteral("naming")) == QLatin1String("single")
                                ? 1
                                : row.value(QStringLiteral("volumes")).toInt();
        QTest::newRow(qPrintable(first)) << corpus + QLatin1Char('/') + first << (laterOnly ? 0 : volumes);
    }
}

void TestRar2ZipCorpus::groupsEveryVolumeSet()
{
    QFETCH(QString, source);
    QFETCH(int, volumes);

    // The whole folder is the job list, as when it is added with every file in it.
    const QDir folder = QFileInfo(source).dir();
    StringJobList jobs;
    int position = 0;
    // Files are taken in name order, and ".exp" files are left out. position is 1-based because it
    // is read after the append, so it stays 0 only if the source is missing from the folder.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(QLatin1String(".exp")))
            continue;
        jobs.append(folder.filePath(name));
        if (folder.filePath(name) == source)
            position = jobs.count();
    }
    QVERIFY(position > 0);
    VolumeSets::Finder finder(VolumeSets::archiverLister(m_archiver, m_tools.path()));
    // The finder starts from the source's 1-based position and may look at every job up to the
    // last one.
    const VolumeSets::Plan plan = finder.gather(jobs, position, jobs.count());
    // A lone later volume is claimed by itself alone and gets no head.
    if (volumes == 0) {
        QCOMPARE(plan.members, QList<int>{position});
        QCOMPARE(plan.head, QString());
    } else if (volumes == 1 && plan.members.isEmpty()) {
        QCOMPARE(plan.head, QString()); // no volume at all
    } else {
        // Every member's name must begin with the source's baseName, which is the text before its
        // first dot: "a.part1.rar" gives "a", so "a.part2.rar" passes.
        QCOMPARE(plan.head, source);
        QCOMPARE(plan.members.size(), volumes);
        QVERIFY(plan.firstVolume);
        for (int member : plan.members)
            QVERIFY2(QFileInfo(jobs.text(member)).completeBaseName().startsWith(QFileInfo(source).baseName()),
                     qPrintable(jobs.text(member)));
    }
}

QTEST_GUILESS_MAIN(TestRar2ZipCorpus)
#include "tst_rar2zip_corpus.moc"
