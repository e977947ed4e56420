// Runs over a library that is converted again and again: a ZIP that already holds what a job would write is
// kept and the job counts as done; a name held by anything else leads to the next free name.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"
#include "ZipTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace RunFixtures;

namespace {

// Every file, folder and link below root (root itself too), with its type, size, modification time to the
// nanosecond and, for files, a digest of its bytes.
QMap<QString, QString> treeState(const QString& root)
{
    QMap<QString, QString> state;
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString& path : std::as_const(paths)) {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        QString line = QStringLiteral("%1 %2 %3.%4")
                           .arg(info.st_mode, 0, 8)
                           .arg(info.st_size)
                           .arg(info.st_mtim.tv_sec)
                           .arg(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                line += QLatin1Char(' ') +
                        QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        state.insert(path, line);
    }
    return state;
}

QList<rarfixture::Entry> entriesOf(const QByteArray& tag)
{
    return {{QStringLiteral("pages"), rarfixture::Entry::Dir},
            {QStringLiteral("pages/01.txt"), rarfixture::Entry::File, "first page " + tag},
            {QStringLiteral("pages/02.txt"), rarfixture::Entry::File, TestSupport::noise(3000, 7) + tag},
            {QStringLiteral("empty.txt"), rarfixture::Entry::File, {}}};
}

QStringList statuses(const QByteArray& report)
{
    QString error;
    QStringList out;
    for (const QJsonObject& job : CliRunner::readReport(report, &error))
        out.append(job.value(QLatin1String("status")).toString());
    return out;
}

} // namespace

class TestCliRerun : public QObject
{
    Q_OBJECT

private slots:
    void secondRunLeavesTheFirstRunsFiles_data();
    void secondRunLeavesTheFirstRunsFiles();
    void spellingsOfAFolderMeanOneFolder_data();
    void spellingsOfAFolderMeanOneFolder();
    void takenNameLeadsToTheNextOne_data();
    void takenNameLeadsToTheNextOne();
    void contentDecidesNotTheName_data();
    void contentDecidesNotTheName();
    void namedZipIsAlreadyAZip();
    void dryRunChangesNothing();
};

// The second run over a converted tree writes nothing and ends as a success, saying what it found: beside the
// sources, and below an output folder that mirrors the tree with entries excluded (which the check leaves out
// on both sides).
void TestCliRerun::secondRunLeavesTheFirstRunsFiles_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("zipFolder"); // below the test's folder
    QTest::newRow("beside the sources") << QStringList{} << QStringLiteral("tree");
    QTest::newRow("mirrored, with exclusions")
        << QStringList{QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("--exclude"), QStringLiteral("02.txt")}
        << QStringLiteral("out");
}

void TestCliRerun::secondRunLeavesTheFirstRunsFiles()
{
    QFETCH(QStringList, options);
    QFETCH(QString, zipFolder);
    QTemporaryDir dir;
    QTemporaryDir temp;
    QVERIFY(dir.isValid() && temp.isValid());
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString zips = dir.filePath(zipFolder);
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub/deeper")));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    options.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out")));
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/a"), entriesOf("a")).isEmpty());
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/sub/deeper/c"), entriesOf("c"),
                                  {.format = rarfixture::Format::Rar4})
                 .isEmpty());
    const QStringList env{QStringLiteral("TEMP=") + temp.path()};

    // A dry run first: it names the ZIPs and makes nothing, not even the mirrored folders.
    const QMap<QString, QString> before = treeState(dir.path());
    const CliRunner::Result dry = CliRunner::run(options + QStringList{QStringLiteral("-n"), tree}, env);
    QCOMPARE(dry.code, 0);
    QCOMPARE(treeState(dir.path()), before);
    QVERIFY2(dry.outText().contains(QStringLiteral(" -> ") + zips + QStringLiteral("/sub/deeper/c.zip")),
             qPrintable(dry.outText()));

    const CliRunner::Result first = CliRunner::run(options + QStringList{tree}, env);
    QCOMPARE(first.code, 0);
    QVERIFY(QFile::exists(zips + QStringLiteral("/a.zip")));
    QVERIFY(QFile::exists(zips + QStringLiteral("/sub/deeper/c.zip")));
    const QMap<QString, QString> afterFirst = treeState(dir.path());

    const CliRunner::Result second =
        CliRunner::run(options + QStringList{QStringLiteral("--report"), QStringLiteral("-"), tree}, env);
    QCOMPARE(second.code, 0);
    QCOMPARE(treeState(dir.path()), afterFirst);
    QCOMPARE(statuses(second.out), QStringList(2, QStringLiteral("already-converted")));
    QVERIFY2(second.errText().contains(QStringLiteral("Already converted: ") + tree + QStringLiteral("/a.rar -> ") +
                                       zips + QStringLiteral("/a.zip")),
             qPrintable(second.errText()));

    const CliRunner::Result third = CliRunner::run(options + QStringList{tree}, env);
    QCOMPARE(third.code, 0);
    QCOMPARE(treeState(dir.path()), afterFirst);
    QCOMPARE(third.outText().count(QStringLiteral("Already converted: ")), 2);
}

// A folder argument and the output folder mean the same folders however they are typed: the tree is mirrored
// below the output folder (not below a folder named like the argument, nor flattened), and the next run finds
// every ZIP there.
void TestCliRerun::spellingsOfAFolderMeanOneFolder_data()
{
    QTest::addColumn<QString>("current"); // below the test's folder
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("tree");
    QTest::newRow("plain") << QStringLiteral("x") << QStringLiteral("out") << QStringLiteral("tree");
    QTest::newRow("dotted") << QStringLiteral("x") << QStringLiteral("./out/") << QStringLiteral("./tree/");
    QTest::newRow("through a sibling") << QStringLiteral("w") << QStringLiteral("../x/out")
                                       << QStringLiteral("../x/tree");
    QTest::newRow("absolute") << QStringLiteral("w") << QStringLiteral("DIR/x/out") << QStringLiteral("DIR/x/tree");
}

void TestCliRerun::spellingsOfAFolderMeanOneFolder()
{
    QFETCH(QString, current);
    QFETCH(QString, output);
    QFETCH(QString, tree);
    QTemporaryDir dir;
    QTemporaryDir temp;
    QVERIFY(dir.isValid() && temp.isValid());
    output.replace(QLatin1String("DIR"), dir.path());
    tree.replace(QLatin1String("DIR"), dir.path());
    const QString out = dir.filePath(QStringLiteral("x/out"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("x/tree/sub/deeper"))));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("w"))));
    QVERIFY(!rarfixture::writeRar(dir.filePath(QStringLiteral("x/tree/a")), entriesOf("a")).isEmpty());
    QVERIFY(!rarfixture::writeRar(dir.filePath(QStringLiteral("x/tree/sub/deeper/c")), entriesOf("c")).isEmpty());
    const QStringList env{QStringLiteral("TEMP=") + temp.path()};
    const QStringList arguments{QStringLiteral("--report"), QStringLiteral("-"), QStringLiteral("-o"), output, tree};
    const auto below = [&out] {
        QStringList names;
        for (const QString& path : treeState(out).keys())
            names.append(QDir(out).relativeFilePath(path));
        return names;
    };

    const CliRunner::Result first = CliRunner::run(arguments, env, dir.filePath(current));
    QVERIFY(first.finished);
    QCOMPARE(first.code, 0);
    QCOMPARE(statuses(first.out), QStringList(2, QStringLiteral("converted")));
    QCOMPARE(below(), (QStringList{".", "a.zip", "sub", "sub/deeper", "sub/deeper/c.zip"}));
    QCOMPARE(zipContents(out + QStringLiteral("/sub/deeper/c.zip")), expectedContents(entriesOf("c")));
    const QMap<QString, QString> afterFirst = treeState(dir.path());

    const CliRunner::Result second = CliRunner::run(arguments, env, dir.filePath(current));
    QCOMPARE(second.code, 0);
    QCOMPARE(statuses(second.out), QStringList(2, QStringLiteral("already-converted")));
    QCOMPARE(treeState(dir.path()), afterFirst);
}

// A name held by a ZIP that differs from what the job would write, or by no ZIP at all, stays as it is: the job
// converts into the next free name, and the run after that finds its ZIP there.
void TestCliRerun::takenNameLeadsToTheNextOne_data()
{
    QTest::addColumn<QString>("change"); // how the ZIP under the name differs from the job's own

    QTest::newRow("another CRC-32") << QStringLiteral("crc");
    QTest::newRow("an entry more") << QStringLiteral("more");
    QTest::newRow("an entry less") << QStringLiteral("less");
    QTest::newRow("another name") << QStringLiteral("name");
    QTest::newRow("not a ZIP") << QStringLiteral("junk");
    // The job's own ZIP, changed since: it no longer passes the checks a new one does.
    QTest::newRow("a data byte changed") << QStringLiteral("data");
    QTest::newRow("another mode") << QStringLiteral("mode");
    QTest::newRow("another time") << QStringLiteral("time");
}

void TestCliRerun::takenNameLeadsToTheNextOne()
{
    QFETCH(QString, change);
    QList<rarfixture::Entry> other = entriesOf("a");
    if (change == QLatin1String("crc"))
        other[1].data = "first page b"; // same size, another CRC-32
    else if (change == QLatin1String("more"))
        other.append({QStringLiteral("pages/03.txt"), rarfixture::Entry::File, "more"});
    else if (change == QLatin1String("less"))
        other.removeLast();
    else if (change == QLatin1String("name"))
        other[1].name = QStringLiteral("pages/01.TXT");
    else if (change == QLatin1String("junk"))
        other.clear();
    const QMap<QString, ZipTest::Patch> patches{{QStringLiteral("data"), ZipTest::Patch::DataByte},
                                                {QStringLiteral("mode"), ZipTest::Patch::Mode},
                                                {QStringLiteral("time"), ZipTest::Patch::Time}};
    const QByteArray bytes("PK\x03\x04 but nothing else");
    QTemporaryDir dir;
    QTemporaryDir temp;
    QVERIFY(dir.isValid() && temp.isValid());
    const QStringList env{QStringLiteral("TEMP=") + temp.path()};
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    if (other.isEmpty()) {
        QFile f(zip);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    } else {
        // The other ZIP, made by the converter itself from another archive, under the name a.zip.
        QVERIFY(!rarfixture::writeRar(dir.filePath(QStringLiteral("other")), other).isEmpty());
        QCOMPARE(CliRunner::run({dir.filePath(QStringLiteral("other.rar"))}, env).code, 0);
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("other.zip")), zip));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("other.rar"))));
        if (patches.contains(change))
            QVERIFY(ZipTest::patchZip(zip, "pages/02.txt", patches.value(change)));
    }
    const QMap<QString, QString> before = treeState(dir.path());
    QVERIFY(!rarfixture::writeRar(dir.filePath(QStringLiteral("a")), entriesOf("a")).isEmpty());
    const QString source = dir.filePath(QStringLiteral("a.rar"));

    const CliRunner::Result converted = CliRunner::run({QStringLiteral("--report"), QStringLiteral("-"), source}, env);
    QCOMPARE(converted.code, 0);
    QCOMPARE(statuses(converted.out), QStringList{QStringLiteral("converted")});
    const QString numbered = dir.filePath(QStringLiteral("a (2).zip"));
    QVERIFY(QFile::exists(numbered));
    QCOMPARE(zipContents(numbered), expectedContents(entriesOf("a")));
    QMap<QString, QString> untouched = treeState(dir.path());
    QCOMPARE(untouched.value(zip), before.value(zip));

    const CliRunner::Result again = CliRunner::run({source}, env);
    QCOMPARE(again.code, 0);
    QVERIFY2(again.outText().contains(QStringLiteral("Already converted: %1 -> %2").arg(source, numbered)),
             qPrintable(again.outText() + again.errText()));
    QCOMPARE(treeState(dir.path()), untouched);
}

// With --comic-extension a folder's .cbz files are looked at: one that is a RAR is converted, a real ZIP is left
// alone without a word, and the RAR's ZIP takes its name once the RAR is in the trash.
void TestCliRerun::contentDecidesNotTheName_data()
{
    QTest::addColumn<bool>("trash");
    QTest::addColumn<QString>("zipName"); // the ZIP the RAR named .cbz gets

    QTest::newRow("the source stays") << false << QStringLiteral("comic (2).cbz");
    QTest::newRow("--trash-sources") << true << QStringLiteral("comic.cbz");
}

void TestCliRerun::contentDecidesNotTheName()
{
    QFETCH(bool, trash);
    QFETCH(QString, zipName);
    QTemporaryDir home;
    QTemporaryDir temp;
    QVERIFY(home.isValid() && temp.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString tree = home.filePath(QStringLiteral("comics"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/series")) && QDir().mkpath(data));
    const QStringList env{QStringLiteral("TEMP=") + temp.path(), QStringLiteral("HOME=") + home.path(),
                          QStringLiteral("XDG_DATA_HOME=") + data};

    // A real comic ZIP, made by the converter from an archive that is gone again.
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/series/real"), entriesOf("real")).isEmpty());
    QCOMPARE(CliRunner::run({tree + QStringLiteral("/series/real.rar")}, env).code, 0);
    QVERIFY(QFile::remove(tree + QStringLiteral("/series/real.rar")));
    QVERIFY(QFile::rename(tree + QStringLiteral("/series/real.zip"), tree + QStringLiteral("/series/real.cbz")));
    // A RAR that calls itself a .cbz.
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/series/comic"), entriesOf("comic")).isEmpty());
    const QString comic = tree + QStringLiteral("/series/comic.cbz");
    QVERIFY(QFile::rename(tree + QStringLiteral("/series/comic.rar"), comic));
    QFile rarIn(comic);
    QVERIFY(rarIn.open(QIODevice::ReadOnly));
    const QByteArray rarBytes = rarIn.readAll();
    const QMap<QString, QString> before = treeState(tree);

    QStringList args{QStringLiteral("--comic-extension"), QStringLiteral("--report"), QStringLiteral("-"), tree};
    if (trash)
        args.prepend(QStringLiteral("--trash-sources"));
    const QString zip = tree + QStringLiteral("/series/") + zipName;
    // A dry run first names the ZIP the real run leaves, and changes nothing.
    const CliRunner::Result dry = CliRunner::run(QStringList{QStringLiteral("-n")} + args, env);
    QCOMPARE(dry.code, 0);
    QVERIFY2(dry.errText().contains(QStringLiteral("would convert %1 -> %2\n").arg(comic, zip)),
             qPrintable(dry.errText()));
    QCOMPARE(treeState(tree), before);

    const CliRunner::Result r = CliRunner::run(args, env);
    QVERIFY2(r.code == 0, qPrintable(r.errText()));
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(r.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().value(QLatin1String("path")).toString(), CliRunner::hexName(comic));
    QCOMPARE(jobs.first().value(QLatin1String("zip")).toString(), CliRunner::hexName(zip));
    QCOMPARE(zipContents(zip), expectedContents(entriesOf("comic")));

    const QMap<QString, QString> after = treeState(tree);
    const QString real = tree + QStringLiteral("/series/real.cbz");
    QCOMPARE(after.value(real), before.value(real));
    if (trash) {
        QFile trashed(data + QStringLiteral("/Trash/files/comic.cbz"));
        QVERIFY(trashed.open(QIODevice::ReadOnly));
        QCOMPARE(trashed.readAll(), rarBytes);
        QCOMPARE(namesIn(tree + QStringLiteral("/series")),
                 (QStringList{QStringLiteral("comic.cbz"), QStringLiteral("real.cbz")}));
    } else {
        QCOMPARE(after.value(comic), before.value(comic));
        QCOMPARE(
            namesIn(tree + QStringLiteral("/series")),
            (QStringList{QStringLiteral("comic (2).cbz"), QStringLiteral("comic.cbz"), QStringLiteral("real.cbz")}));
    }
}

// A ZIP named on the command line, whatever its extension, is said to be one and costs no failure.
void TestCliRerun::namedZipIsAlreadyAZip()
{
    QTemporaryDir dir;
    QTemporaryDir temp;
    QVERIFY(dir.isValid() && temp.isValid());
    const QStringList env{QStringLiteral("TEMP=") + temp.path()};
    QVERIFY(!rarfixture::writeRar(dir.filePath(QStringLiteral("a")), entriesOf("a")).isEmpty());
    QCOMPARE(CliRunner::run({dir.filePath(QStringLiteral("a.rar"))}, env).code, 0);
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.rar"))));
    const QString zipAsRar = dir.filePath(QStringLiteral("b.rar"));
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("a.zip")), zipAsRar));
    const QString emptyZip = dir.filePath(QStringLiteral("empty.cbz"));
    QFile empty(emptyZip);
    QVERIFY(empty.open(QIODevice::WriteOnly) && empty.write(QByteArray("PK\x05\x06") + QByteArray(18, '\0')) == 22);
    empty.close();
    const QMap<QString, QString> before = treeState(dir.path());

    const QStringList named{dir.filePath(QStringLiteral("a.zip")), zipAsRar, emptyZip};
    const CliRunner::Result r = CliRunner::run(
        QStringList{QStringLiteral("--comic-extension"), QStringLiteral("--report"), QStringLiteral("-")} + named, env);
    QVERIFY2(r.code == 0, qPrintable(r.errText()));
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(r.out, &error);
    QCOMPARE(jobs.size(), 3);
    for (const QJsonObject& job : jobs) {
        QCOMPARE(job.value(QLatin1String("status")).toString(), QStringLiteral("skipped"));
        QCOMPARE(job.value(QLatin1String("reason")).toString(), QStringLiteral("already a ZIP"));
    }
    QCOMPARE(treeState(dir.path()), before);
}

// A dry run says what each job would become and exits as the real run then does, while every tree it touches,
// the output folder and the temporary folder stay exactly as they were; only the report asked for is new.
void TestCliRerun::dryRunChangesNothing()
{
    QTemporaryDir dir;
    QTemporaryDir temp;
    QVERIFY(dir.isValid() && temp.isValid());
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString reports = dir.filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")) && QDir().mkpath(out) && QDir().mkpath(reports));
    const QStringList env{QStringLiteral("TEMP=") + temp.path()};
    // One already converted, one whose name is taken by another ZIP, one new, one encrypted, one no archive.
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/done"), entriesOf("done")).isEmpty());
    QCOMPARE(CliRunner::run({QStringLiteral("-o"), out, tree + QStringLiteral("/done.rar")}, env).code, 0);
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/taken"), entriesOf("taken")).isEmpty());
    QVERIFY(QFile::copy(out + QStringLiteral("/done.zip"), out + QStringLiteral("/taken.zip")));
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/sub/new"), entriesOf("new")).isEmpty());
    QList<rarfixture::Entry> secret = entriesOf("secret");
    secret[1].encrypted = true;
    QVERIFY(!rarfixture::writeRar(tree + QStringLiteral("/sub/secret"), secret).isEmpty());
    QFile fake(tree + QStringLiteral("/sub/fake.rar"));
    QVERIFY(fake.open(QIODevice::WriteOnly) && fake.write("no archive") == 10);
    fake.close();

    const QMap<QString, QString> before = treeState(dir.path());
    const QMap<QString, QString> tempBefore = treeState(temp.path());
    const QString report = reports + QStringLiteral("/dry.jsonl");
    const CliRunner::Result dry = CliRunner::run({QStringLiteral("-n"), QStringLiteral("--trash-sources"),
                                                  QStringLiteral("--report"), report, QStringLiteral("-o"), out, tree},
                                                 env);
    QCOMPARE(dry.code, 1); // the encrypted one needs a password, and fake.rar is no archive
    QMap<QString, QString> after = treeState(dir.path());
    QVERIFY(after.remove(report) == 1);
    after.insert(reports, before.value(reports)); // the report's folder took the report
    QCOMPARE(after, before);
    QCOMPARE(treeState(temp.path()), tempBefore);

    const QString text = dry.outText();
    QVERIFY2(text.contains(QStringLiteral("Already converted: %1/done.rar -> %2/done.zip").arg(tree, out)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("would convert %1/taken.rar -> %2/taken (2).zip").arg(tree, out)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("would convert %1/sub/new.rar -> %2/sub/new.zip").arg(tree, out)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1/sub/secret.rar (needs a password)").arg(tree)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1/sub/fake.rar (not an archive)").arg(tree)), qPrintable(text));
    QFile reportIn(report);
    QVERIFY(reportIn.open(QIODevice::ReadOnly));
    QStringList got = statuses(reportIn.readAll());
    got.sort();
    QCOMPARE(got,
             (QStringList{QStringLiteral("already-converted"), QStringLiteral("skipped"), QStringLiteral("skipped"),
                          QStringLiteral("would-convert"), QStringLiteral("would-convert")}));

    // The real run does what the dry run said, with the same status.
    const CliRunner::Result real = CliRunner::run({QStringLiteral("-o"), out, tree}, env);
    QCOMPARE(real.code, dry.code);
    QVERIFY(QFile::exists(out + QStringLiteral("/taken (2).zip")));
    QVERIFY(QFile::exists(out + QStringLiteral("/sub/new.zip")));
}

QTEST_GUILESS_MAIN(TestCliRerun)
#include "tst_cli_rerun.moc"
