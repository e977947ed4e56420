// Runs over whole collections through the real executable: -o keeps the folder tree, --exclude leaves
// entries out.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace RunFixtures;

namespace {

// Every file and folder below root, relative to it, sorted.
QStringList treeBelow(const QString& root)
{
    // Folders get a trailing "/" so the expected lists can tell them from files, as with "sub/"
    // against "blocked" in outputMirrorsFolderArguments. Hidden entries are walked too, so stray
    // dotfiles fail the comparison. Sorting makes the result independent of the iterator's order.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        out.append(QDir(root).relativeFilePath(info.filePath()) + (info.isDir() ? QStringLiteral("/") : QString()));
    }
    out.sort();
    return out;
}

// Compares each row's "path" with the path as CliRunner::hexName renders it, and the first match
// wins. With no match it returns an empty object, so later value() reads give empty strings and
// the comparison fails instead of crashing.
QJsonObject jobOf(const QList<QJsonObject>& jobs, const QString& path)
{
    for (const QJsonObject& job : jobs) {
        if (job.value(QLatin1String("path")).toString() == CliRunner::hexName(path))
            return job;
    }
    return {};
}

} // namespace

// Drives the converter end to end through CliRunner on folders it builds with
// rarfixture::writeRar, and checks the tree it leaves, its report rows and its printed text.
class TestCliLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outputMirrorsFolderArguments();
    void excludedEntriesAreLeftOut();
    void summarySaysWhatHappened_data();
    void summarySaysWhatHappened();
    void foldersSayWhatTheyPassedOver_data();
    void foldersSayWhatTheyPassedOver();
    void outputFolderAsGiven_data();
    void outputFolderAsGiven();

private:
    // Lives as long as the test object, so its "temp", "tree", "junk" and their output folders
    // persist across test functions; the data-driven tests make their own QTemporaryDir per row
    // instead.
    QTemporaryDir m_temp;
};

void TestCliLibrary::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    // The folder must exist before TEMP names it, since the converter's work folders go there.
    QVERIFY(QDir(m_temp.path()).mkpath(QStringLiteral("temp")));
    qputenv("TEMP", m_temp.filePath(QStringLiteral("temp")).toLocal8Bit());
}

// Passes tree as a folder and lone.rar as a single file. The expected tree shows that a folder
// argument keeps its subfolders below -o (sub/deeper/c.zip) while a file argument lands at the top
// (lone.zip, not deep/lone.zip).
void TestCliLibrary::outputMirrorsFolderArguments()
{
    const QString tree = m_temp.filePath(QStringLiteral("tree"));
    const QString loose = m_temp.filePath(QStringLiteral("loose"));
    const QString out = m_temp.filePath(QStringLiteral("out"));
    const QList<rarfixture::Entry> entries{{.name = QStringLiteral("a.txt"), .data = "a"}};
    const QList<rarfixture::Entry> split{{.name = QStringLiteral("b.txt"), .data = "bb"}};
    rarfixture::Options set;
    set.volumeSize = 1;
    for (const QString& base :
         {tree + QStringLiteral("/top"), tree + QStringLiteral("/sub/a"), tree + QStringLiteral("/sub/deeper/c"),
          tree + QStringLiteral("/blocked/b"), loose + QStringLiteral("/deep/lone")}) {
        // writeRar appends ".rar" to base, as the report paths "/sub/a.rar" and "/blocked/b.rar"
        // show, so only the parent folder must exist.
        QVERIFY(QDir().mkpath(QFileInfo(base).path()));
        QVERIFY(!rarfixture::writeRar(base, entries).isEmpty());
    }
    QCOMPARE(rarfixture::writeRar(tree + QStringLiteral("/sub/deeper/set"), split, set).size(), 2);
    // A ZIP already there keeps its name; a file where a folder must go fails its row with the system's words.
    QVERIFY(QDir().mkpath(out + QStringLiteral("/sub")));
    QFile taken(out + QStringLiteral("/sub/a.zip"));
    QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("mine") == 4);
    taken.close();
    // out/blocked is a plain file, so no folder can be made there for blocked/b.rar; that job is
    // skipped with ENOTDIR, which is why the exit code is 1.
    QFile blocker(out + QStringLiteral("/blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // "--report -" puts the JSON report on standard output, which readReport parses from r.out
    // below.
    const CliRunner::Result r =
        CliRunner::run({QStringLiteral("-q"), QStringLiteral("--report"), QStringLiteral("-"), QStringLiteral("-o"),
                        out, tree, loose + QStringLiteral("/deep/lone.rar")});
    QVERIFY(r.finished);
    QCOMPARE(r.code, 1);
    QCOMPARE(treeBelow(out), (QStringList{"blocked", "lone.zip", "sub/", "sub/a (2).zip", "sub/a.zip", "sub/deeper/",
                                          "sub/deeper/c.zip", "sub/deeper/set.part01.zip", "top.zip"}));
    QCOMPARE(zipContents(out + QStringLiteral("/sub/deeper/c.zip")), expectedContents(entries));
    QCOMPARE(zipContents(out + QStringLiteral("/sub/deeper/set.part01.zip")), expectedContents(split));

    // Made as mkdir makes a folder under the umask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(out + QStringLiteral("/sub/deeper")).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, 0777 & ~mask);

    QString error;
    // Yields one object per job; a non-empty error means the report could not be parsed.
    const QList<QJsonObject> jobs = CliRunner::readReport(r.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The reason carries the system's own strerror text, and errno its number, for the path
    // blocked by the plain file.
    const QJsonObject blocked = jobOf(jobs, tree + QStringLiteral("/blocked/b.rar"));
    QCOMPARE(blocked.value(QLatin1String("status")).toString(), QStringLiteral("skipped"));
    QCOMPARE(blocked.value(QLatin1String("reason")).toString(),
             QStringLiteral("cannot write the ZIP: Not a directory"));
    QCOMPARE(blocked.value(QLatin1String("errno")).toInt(), ENOTDIR);
    QCOMPARE(jobOf(jobs, tree + QStringLiteral("/sub/a.rar")).value(QLatin1String("zip")).toString(),
             CliRunner::hexName(out + QStringLiteral("/sub/a (2).zip")));
}

void TestCliLibrary::excludedEntriesAreLeftOut()
{
    const QString src = m_temp.filePath(QStringLiteral("junk"));
    const QString out = m_temp.filePath(QStringLiteral("junk-out"));
    QVERIFY(QDir().mkpath(src) && QDir().mkpath(out));
    using E = rarfixture::Entry;
    const QList<E> kept{
        {.name = QStringLiteral("pics"), .kind = E::Dir},
        {.name = QStringLiteral("keep"), .kind = E::Dir},
        {.name = QStringLiteral("other"), .kind = E::Dir},
        {.name = QStringLiteral("pics/a.jpg"), .data = "jpeg"},
        {.name = QStringLiteral("keep/__MACOSX.txt"), .data = "a name, not the folder"},
        {.name = QStringLiteral("other/x.tmp"), .data = "a path pattern holds to its path"},
        {.name = QStringLiteral("notes (1) + $.txt"), .data = "notes"},
    };
    QList<E> all = kept;
    all += QList<E>{
        {.name = QStringLiteral("Thumbs.db"), .data = "thumbs"},
        {.name = QStringLiteral("pics/Thumbs.db"), .data = "thumbs"},
        {.name = QStringLiteral("__MACOSX"), .kind = E::Dir},
        {.name = QStringLiteral("__MACOSX/pics/._a.jpg"), .data = "fork"},
        {.name = QStringLiteral("keep/x.tmp"), .data = "scratch"},
    };
    const QString archive = rarfixture::writeRar(src + QStringLiteral("/collection"), all).value(0);
    QVERIFY(!archive.isEmpty());

    // Mixes the "--exclude X" and "--exclude=X" forms, so both must be accepted.
    const CliRunner::Result r =
        CliRunner::run({QStringLiteral("--exclude"), QStringLiteral("Thumbs.db"), QStringLiteral("--exclude=__MACOSX"),
                        QStringLiteral("--exclude"), QStringLiteral("keep/*.tmp"), QStringLiteral("-q"),
                        QStringLiteral("--report"), QStringLiteral("-"), QStringLiteral("-o"), out, archive});
    QVERIFY(r.finished);
    QVERIFY2(r.code == 0, r.err.constData()); // the read-back check passed
    QCOMPARE(zipContents(out + QStringLiteral("/collection.zip")), expectedContents(kept));
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(r.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().value(QLatin1String("excluded")).toInteger(-1), 5);
    // All seven kept entries remain, the three folders counted with the four files.
    QCOMPARE(jobs.first().value(QLatin1String("entries")).toInteger(), qint64(kept.size()));
}

// After "Done.": jobs counted once (a set is one), sources moved to the trash, entries left out, the output
// folder; -v says a set once.
void TestCliLibrary::summarySaysWhatHappened_data()
{
    // {out} and {trashed} are filled in by the test function. The set and single.rar are the two
    // converted jobs, and fake.rar is the one skipped. "2 entries left out" is b.txt once in each
    // converted archive. The dry-run row shows no trash or exclude lines even though it passes
    // those options.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("afterDone");
    QTest::newRow("plain") << QStringList{} << "2 converted, 0 already converted, 1 skipped.\nZIPs in: {out}\n";
    QTest::newRow("--trash-sources, --exclude")
        << QStringList{"--trash-sources", "--exclude", "b.txt"}
        << "2 converted, 0 already converted, 1 skipped.\n{trashed} source files moved to the trash.\n"
           "2 entries left out by --exclude.\nZIPs in: {out}\n";
    QTest::newRow("dry run") << QStringList{"-n", "--trash-sources", "--exclude", "b.txt"}
                             << "2 would convert, 0 already converted, 1 skipped.\nZIPs in: {out}\n";
}

void TestCliLibrary::summarySaysWhatHappened()
{
    QFETCH(QStringList, options);
    QFETCH(QString, afterDone);
    // HOME and XDG_DATA_HOME point into this folder, so whatever --trash-sources moves stays
    // inside it.
    QTemporaryDir home;
    const QString tree = home.filePath(QStringLiteral("tree"));
    const QString out = home.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(tree) && QDir().mkpath(out) && QDir().mkpath(home.filePath(QStringLiteral("data"))));
    const QList<rarfixture::Entry> entries{{.name = QStringLiteral("a.txt"), .data = "a"},
                                           {.name = QStringLiteral("b.txt"), .data = "b"}};
    rarfixture::Options set;
    set.volumeSize = 1;
    // The volume count must exceed one so the set is a real multi-volume job; it also feeds
    // {trashed}.
    const qsizetype volumes = rarfixture::writeRar(tree + QStringLiteral("/set"), entries, set).size();
    QVERIFY(volumes > 1);
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/single"), entries).isEmpty());
    // A ".rar" name over plain text, to be the skipped job and force exit code 1.
    QFile fake(tree + QStringLiteral("/fake.rar"));
    QVERIFY(fake.open(QIODevice::WriteOnly) && fake.write("not an archive") > 0);
    fake.close();

    const CliRunner::Result r =
        CliRunner::run(QStringList{QStringLiteral("-v"), QStringLiteral("-o"), out} + options + QStringList{tree},
                       {QStringLiteral("HOME=") + home.path(),
                        QStringLiteral("XDG_DATA_HOME=") + home.filePath(QStringLiteral("data"))});
    QCOMPARE(r.code, 1);
    const QString said = r.outText();
    // Every volume of the set plus single.rar is trashed, while the skipped fake.rar stays: with 2
    // volumes the line reads "3 source files moved to the trash".
    afterDone.replace(QStringLiteral("{out}"), out).replace(QStringLiteral("{trashed}"), QString::number(volumes + 1));
    // afterDone must sit directly between "Done." and the skipped list, so any line too many or
    // too few fails.
    QVERIFY2(
        said.contains(QStringLiteral("\nDone.\n") + afterDone + QStringLiteral("The following files were skipped:\n")),
        qPrintable(said));
    const QString verb =
        options.contains(QStringLiteral("-n")) ? QStringLiteral("would convert ") : QStringLiteral("converted ");
    // Under -v a set must be named exactly once, however many volumes it has.
    QCOMPARE(said.count(verb + tree + QStringLiteral("/set.part")), 1);
}

// A folder's walk takes .rar files, and says what else it held and which option takes it: comic books,
// other archives by their content, ZIPs.
void TestCliLibrary::foldersSayWhatTheyPassedOver_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("taken"); // "Processing:" names, in order
    QTest::addColumn<QString>("err");       // {lib} stands for the folder

    // The folder holds a.rar, sub/comic.cbr, sub/x.7z, sub/stuff.tar.gz, done.zip and notes.txt.
    // The plain text file is never mentioned, and each row shows that what an option takes drops
    // out of the passed-over line.
    QTest::newRow(".rar files only")
        << QStringList{} << 0 << QStringList{"a.rar"}
        << "ferrowick-convert: passed over in {lib}: 1 comic book (.cbr, .cbz; --comic-extension takes them), "
           "2 other archives (.tar.gz, .7z; --all-archives takes them), 1 ZIP left as it is\n";
    QTest::newRow("--comic-extension")
        << QStringList{"--comic-extension"} << 0 << QStringList{"a.rar", "comic.cbr"}
        << "ferrowick-convert: passed over in {lib}: 2 other archives (.tar.gz, .7z; --all-archives takes them), "
           "1 ZIP left as it is\n";
    QTest::newRow("--all-archives") << QStringList{"--all-archives"} << 0
                                    << QStringList{"a.rar", "comic.cbr", "stuff.tar.gz", "x.7z"} << "";
    // With -q and -n nothing is printed on either stream, though the run still succeeds.
    QTest::newRow("-q says nothing of it") << QStringList{"-q"} << 0 << QStringList{} << "";
}

void TestCliLibrary::foldersSayWhatTheyPassedOver()
{
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QStringList, taken);
    QFETCH(QString, err);
    QTemporaryDir home;
    const QString lib = home.filePath(QStringLiteral("lib"));
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/sub")));
    const QList<rarfixture::Entry> entries{{.name = QStringLiteral("a.txt"), .data = "a"}};
    QVERIFY(!rarfixture::writeRar(lib + QStringLiteral("/a"), entries).isEmpty());
    QVERIFY(!rarfixture::writeRar(lib + QStringLiteral("/sub/comic"), entries).isEmpty());
    // A real RAR renamed, so only its extension keeps it out of a plain walk.
    QVERIFY(QFile::rename(lib + QStringLiteral("/sub/comic.rar"), lib + QStringLiteral("/sub/comic.cbr")));
    QFile text(lib + QStringLiteral("/notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not an archive\n") > 0);
    text.close();
    // A 7z, a tar.gz and a ZIP, made by their own tools.
    QCOMPARE(QProcess::execute(TestSupport::archiver(), {QStringLiteral("a"), QStringLiteral("-bd"),
                                                         lib + QStringLiteral("/sub/x.7z"), text.fileName()}),
             0);
    QCOMPARE(
        QProcess::execute(TestSupport::archiver(), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-tzip"),
                                                    lib + QStringLiteral("/done.zip"), text.fileName()}),
        0);
    // -C lib stores the file as "notes.txt" without the folder path in front.
    QCOMPARE(
        QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), lib + QStringLiteral("/sub/stuff.tar.gz"),
                                                  QStringLiteral("-C"), lib, QStringLiteral("notes.txt")}),
        0);

    // -n keeps every row from writing ZIPs while the "Processing:" lines still show what was
    // taken.
    const CliRunner::Result r = CliRunner::run(QStringList{QStringLiteral("-n")} + options + QStringList{lib});
    QVERIFY2(r.code == code, qPrintable(r.outText() + r.errText()));
    QStringList processed;
    for (const QString& line : r.outText().split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Processing: ")))
            processed.append(QFileInfo(line.mid(12)).fileName());
    }
    QCOMPARE(processed, taken);
    QCOMPARE(r.errText(), err.replace(QStringLiteral("{lib}"), lib));

    // A folder of comic books alone says so, and how to take them.
    QVERIFY(QFile::remove(lib + QStringLiteral("/a.rar")));
    QVERIFY(QFile::remove(lib + QStringLiteral("/done.zip")));
    QVERIFY(QDir(lib + QStringLiteral("/sub")).removeRecursively());
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/sub")));
    QVERIFY(!rarfixture::writeRar(lib + QStringLiteral("/sub/comic"), entries).isEmpty());
    QVERIFY(QFile::rename(lib + QStringLiteral("/sub/comic.rar"), lib + QStringLiteral("/sub/comic.cbr")));
    if (options.isEmpty()) {
        const CliRunner::Result comics = CliRunner::run({QStringLiteral("-n"), lib});
        QCOMPARE(comics.code, 1);
        QCOMPARE(comics.errText(), QStringLiteral("ferrowick-convert: no RAR archives found in %1\n"
                                                  "ferrowick-convert: passed over in %1: 1 comic book (.cbr, .cbz; "
                                                  "--comic-extension takes them)\n")
                                       .arg(lib));
    }
}

// -o names a folder that is made as needed (not in a dry run), and never a file.
void TestCliLibrary::outputFolderAsGiven_data()
{
    // The path is relative to the row's temporary folder; in err, {output} stands for the full
    // path.
    QTest::addColumn<QString>("output"); // below the test's folder
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<bool>("made");
    QTest::newRow("a folder that does not exist") << "new/deeper" << false << 0 << "" << true;
    QTest::newRow("the same in a dry run") << "new/deeper" << true << 0 << "" << false;
    QTest::newRow("a plain file") << "file" << false << 2 << "ferrowick-convert: not a folder: {output}\n" << false;
}

void TestCliLibrary::outputFolderAsGiven()
{
    QFETCH(QString, output);
    QFETCH(bool, dryRun);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(bool, made);
    QTemporaryDir home;
    const QList<rarfixture::Entry> entries{{.name = QStringLiteral("a.txt"), .data = "a"}};
    const QString rar = rarfixture::writeRar(home.filePath(QStringLiteral("a")), entries).value(0);
    // The plain file always exists, but only the "a plain file" row names it with -o, which must
    // stop the run with code 2.
    QFile file(home.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString out = home.filePath(output);
    QStringList args{QStringLiteral("-o"), out, rar};
    if (dryRun)
        args.prepend(QStringLiteral("-n"));
    const CliRunner::Result r = CliRunner::run(args);
    QVERIFY2(r.code == code, qPrintable(r.outText() + r.errText()));
    QCOMPARE(r.errText(), err.replace(QStringLiteral("{output}"), out));
    // a.zip appears only in the real run into the new folder. A dry run makes no folder, and no
    // path can exist below a plain file.
    QCOMPARE(QFileInfo::exists(out + QStringLiteral("/a.zip")), made);
    // A dry run must print the planned target. A real success must name the output folder, and the
    // failing row is judged by err alone.
    if (dryRun)
        QVERIFY2(r.outText().contains(QStringLiteral("would convert %1 -> %2/a.zip\n").arg(rar, out)),
                 qPrintable(r.outText()));
    else if (code == 0)
        QVERIFY(r.outText().contains(QStringLiteral("ZIPs in: ") + out));
}

QTEST_GUILESS_MAIN(TestCliLibrary)

#include "tst_cli_library.moc"
