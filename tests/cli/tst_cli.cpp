/*
 * Drives the converter as a child process against fixture RAR archives written into temporary
 * folders, and checks its exit code, its exact output text and the ZIPs it leaves or does not
 * leave. convert starts one instance with no standard input and returns its code and locally
 * decoded output. The _data functions feed rows to usageErrors, setsByWhatTheyAre and exactCause.
 * initTestCase points TEMP at a folder owned by the test object. Child processes inherit this
 * because convert sets no environment of its own. The expected codes are 0 when all is converted,
 * 1 when something is skipped, and 2 for usage or output-folder errors.
 */
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace RunFixtures;
using rarfixture::Entry;

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void help();
    void folderTreeBesideSources();
    void outputFolderAllConverted();
    void eachVolume();
    void setsByWhatTheyAre_data();
    void setsByWhatTheyAre();
    void exactCause_data();
    void exactCause();

private:
    // Unlike CliRunner's Result there is no finished flag: a timeout shows only as code -1 with
    // empty texts.
    struct Result
    {
        int code = -1;
        QString out;
        QString err;
    };
    Result convert(const QStringList& args, const QString& workingDirectory = {});

    // Lives as long as the test object, so the TEMP folder set below stays in place for every test
    // function.
    QTemporaryDir m_temp;
};

void TestCli::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    // Changes this process's own environment, which every QProcess started later inherits.
    qputenv("TEMP", m_temp.path().toLocal8Bit());
}

TestCli::Result TestCli::convert(const QStringList& args, const QString& workingDirectory)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(TestSupport::helperProgram(QStringLiteral("ferrowick-convert")), args);
    // On timeout the default Result is returned and the QProcess going out of scope ends the
    // child.
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    // Each row must give exit code 2 and its message on standard error.
    QTest::newRow("nothing") << QStringList() << "no archive or folder named";
    QTest::newRow("unknown option") << QStringList{"--fast", "x.rar"} << "unknown option --fast";
    QTest::newRow("output without folder") << QStringList{"x.rar", "--output"} << "--output needs a folder";
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Result r = convert(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // The rows have zero or two arguments, so the exception for a single argument applies to none
    // of them, and each row must print the usage line.
    QVERIFY(r.err.contains(QStringLiteral("Usage: ferrowick-convert")) || args.size() == 1);
}

void TestCli::help()
{
    const Result r = convert({QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    // Help goes to standard output with exit code 0, unlike usage errors.
    QVERIFY(r.out.startsWith(QStringLiteral("Usage: ferrowick-convert [options] PATH...\n")));
}

void TestCli::folderTreeBesideSources()
{
    QTemporaryDir tree;
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("sub")));
    const auto entries = sampleEntries(QStringLiteral("cli"));
    rarfixture::writeRar(tree.filePath(QStringLiteral("top")), entries);
    // The single file is renamed to an upper-case extension, so the folder scan must pick up .RAR
    // as well as .rar.
    const QString upper = rarfixture::writeRar(tree.filePath(QStringLiteral("sub/UPPER")), entries).first();
    QVERIFY(QFile::rename(upper, tree.filePath(QStringLiteral("sub/UPPER.RAR"))));
    rarfixture::Options parts;
    // At 1200 bytes per volume the sample entries make exactly three volumes, as the comparison
    // below requires.
    parts.volumeSize = 1200;
    QCOMPARE(rarfixture::writeRar(tree.filePath(QStringLiteral("sub/set")), entries, parts).size(), 3);
    QFile notes(tree.filePath(QStringLiteral("sub/notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    QFile fake(tree.filePath(QStringLiteral("sub/fake.rar")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("not an archive");
    fake.close();

    // Expect 3 converted (top, UPPER and the set once) and fake.rar skipped; notes.txt is neither
    // converted nor listed, and the one skip makes the code 1.
    const Result r = convert({tree.path()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("Processing: %1\n").arg(tree.filePath(QStringLiteral("top.rar")))),
             qPrintable(r.out));
    QVERIFY(
        r.out.contains(QStringLiteral("Processing: %1\n").arg(tree.filePath(QStringLiteral("sub/set.part01.rar")))));
    QVERIFY2(r.out.endsWith(QStringLiteral("Done.\n3 converted, 0 already converted, 1 skipped.\n"
                                           "The following files were skipped:\n") +
                            fake.fileName() + QStringLiteral(" (not an archive)\n")),
             qPrintable(r.out));
    QCOMPARE(zipContents(tree.filePath(QStringLiteral("top.zip"))), expectedContents(entries));
    QCOMPARE(zipContents(tree.filePath(QStringLiteral("sub/UPPER.zip"))), expectedContents(entries));
    QCOMPARE(zipContents(tree.filePath(QStringLiteral("sub/set.part01.zip"))), expectedContents(entries));
    // Later volumes of a set get no ZIP of their own.
    QVERIFY(!QFile::exists(tree.filePath(QStringLiteral("sub/set.part02.zip"))));
    QVERIFY(!QFile::exists(tree.filePath(QStringLiteral("sub/notes.zip"))));
    QCOMPARE(r.err, QString()); // no terminal: no progress bar
}

void TestCli::outputFolderAllConverted()
{
    QTemporaryDir src;
    QTemporaryDir out;
    const auto entries = sampleEntries(QStringLiteral("o"));
    const QString a = rarfixture::writeRar(src.filePath(QStringLiteral("a")), entries).first();
    // A base name that starts with a dash is given after "--", so it is taken as a path and not as
    // an option.
    const QString b = rarfixture::writeRar(src.filePath(QStringLiteral("-b")), entries).first();
    const Result r = convert({QStringLiteral("--output"), out.path(), a, QStringLiteral("--"), b});
    QCOMPARE(r.code, 0);
    // Processing lines follow argument order, and a run with no skip ends by naming the output
    // folder.
    QCOMPARE(r.out, QStringLiteral("Processing: %1\nProcessing: %2\nDone.\n"
                                   "2 converted, 0 already converted, 0 skipped.\nZIPs in: %3\n")
                        .arg(a, b, out.path()));
    QCOMPARE(namesIn(out.path()), (QStringList{QStringLiteral("-b.zip"), QStringLiteral("a.zip")}));

    // Relative paths are taken from the current folder, whatever folder the archiver runs in.
    QVERIFY(QDir(out.path()).mkdir(QStringLiteral("rel")));
    // The run's working folder is out, so both "rel" and the relative source path must resolve
    // against it rather than against this test's folder.
    const Result relative =
        convert({QStringLiteral("-o"), QStringLiteral("rel"), QDir(out.path()).relativeFilePath(a)}, out.path());
    QVERIFY2(relative.code == 0, qPrintable(relative.err));
    QCOMPARE(namesIn(out.filePath(QStringLiteral("rel"))), QStringList{QStringLiteral("a.zip")});

    // A folder that is not there is made; one that cannot be made says why.
    const Result missing = convert({QStringLiteral("--output=") + out.filePath(QStringLiteral("none/deeper")), a});
    QCOMPARE(missing.code, 0);
    QCOMPARE(namesIn(out.filePath(QStringLiteral("none/deeper"))), QStringList{QStringLiteral("a.zip")});
    QFile file(out.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // "file" is a regular file, so the folder under it cannot be made: code 2, nothing on standard
    // output and no conversion tried.
    const Result blocked = convert({QStringLiteral("--output=") + out.filePath(QStringLiteral("file/none")), a});
    QCOMPARE(blocked.code, 2);
    QCOMPARE(blocked.out, QString());
    QCOMPARE(blocked.err, QStringLiteral("ferrowick-convert: cannot make the output folder %1: Not a directory\n")
                              .arg(out.filePath(QStringLiteral("file/none"))));
}

void TestCli::eachVolume()
{
    QTemporaryDir src;
    rarfixture::Options parts;
    parts.volumeSize = 1200;
    const QStringList volumes =
        rarfixture::writeRar(src.filePath(QStringLiteral("v")), sampleEntries(QStringLiteral("v")), parts);
    // Every volume gets a Processing line, but only part01 gives a ZIP; the later ones are
    // reported, yet the code stays 0.
    const Result r = convert({QStringLiteral("--each-volume"), src.path()});
    // The first volume converts the whole set; the later ones lose nothing by being left out.
    QCOMPARE(r.code, 0);
    QVERIFY(QFile::exists(src.filePath(QStringLiteral("v.part01.zip"))));
    QVERIFY(!QFile::exists(src.filePath(QStringLiteral("v.part02.zip"))));
    QCOMPARE(r.out.count(QStringLiteral("Processing: ")), volumes.size());
    // Starts at 1 because the first volume is the one converted.
    for (qsizetype i = 1; i < volumes.size(); ++i)
        QVERIFY2(r.out.contains(volumes.at(i) + QStringLiteral(" (later volume of a set)\n")), qPrintable(r.out));
}

void TestCli::setsByWhatTheyAre_data()
{
    QTest::addColumn<QList<SetFixture>>("sets");
    QTest::addColumn<QStringList>("args"); // run in the source folder; "SRC" stands for its absolute path
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("zips"); // written beside the sources
    QTest::addColumn<QString>("says");

    // Base names that differ only in letter case are two sets, each with its own ZIP.
    QTest::newRow("sets differing in letter case")
        << QList<SetFixture>{partSet(QStringLiteral("Comic Pack"), 3), partSet(QStringLiteral("comic pack"), 2)}
        << QStringList{"."} << 0 << QStringList{"Comic Pack.part01.zip", "comic pack.part01.zip"}
        << "Done.\n2 converted, 0 already converted, 0 skipped.\n";
    // Relative, "./"-prefixed and absolute names of the same set's volumes must fold into one set
    // and one ZIP.
    QTest::newRow("one set named three ways")
        << QList<SetFixture>{partSet(QStringLiteral("a/x"), 3, 1)}
        << QStringList{"a/x.part1.rar", "./a/x.part2.rar", "SRC/a/x.part3.rar"} << 0 << QStringList{"a/x.part1.zip"}
        << "Done.\n1 converted, 0 already converted, 0 skipped.\n";
    // Two independent archives only named like volumes are each converted.
    QTest::newRow("independent archives named like volumes")
        << QList<SetFixture>{single(QStringLiteral("y.part1")), single(QStringLiteral("y.part2"))}
        << QStringList{"y.part1.rar", "y.part2.rar"} << 0 << QStringList{"y.part1.zip", "y.part2.zip"}
        << "Done.\n2 converted, 0 already converted, 0 skipped.\n";
    // Missing paths are listed as they were given, the SRC one after expansion; m.rar still
    // converts, and the code is 1.
    QTest::newRow("a missing path among others")
        << QList<SetFixture>{single(QStringLiteral("m"))} << QStringList{"gone.rar", "m.rar", "SRC/gone/"} << 1
        << QStringList{"m.zip"}
        << "Done.\n1 converted, 0 already converted, 2 skipped.\n"
           "The following files were skipped:\ngone.rar (file not found)\nSRC/gone/ (file not found)\n";
    // With --each-volume and no first volume named, nothing converts.
    QTest::newRow("each volume without the first volume")
        << QList<SetFixture>{partSet(QStringLiteral("w"), 3)}
        << QStringList{"--each-volume", "w.part02.rar", "w.part03.rar"} << 1 << QStringList()
        << "w.part03.rar (later volume of a set)\n";
}

void TestCli::setsByWhatTheyAre()
{
    QFETCH(QList<SetFixture>, sets);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QStringList, zips);
    QFETCH(QString, says);

    QTemporaryDir src;
    for (const SetFixture& set : sets)
        QCOMPARE(writeSet(src.path(), set).size(), set.volumes);
    for (QString& arg : args)
        arg.replace(QStringLiteral("SRC"), src.path());
    says.replace(QStringLiteral("SRC"), src.path());
    const Result r = convert(args, src.path());
    QCOMPARE(r.code, code);
    QVERIFY2(r.out.contains(says), qPrintable(r.out));
    QStringList written;
    // Every ZIP anywhere under src is collected and the sorted list must equal zips exactly, so a
    // stray ZIP fails the row; the case-sensitive sort puts "Comic Pack" ('C' is 0x43) before
    // "comic pack" ('c' is 0x63).
    QDirIterator it(src.path(), {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(src.path()).relativeFilePath(it.next());
    written.sort();
    QCOMPARE(written, zips);
    for (const SetFixture& set : sets) {
        // For a base without a folder, QFileInfo("m").path() is ".", so zip is "./m.zip", and
        // cleanPath turns it into "m.zip" to match the list.
        const QString zip = QFileInfo(set.base).path() + QLatin1Char('/') + set.zipName();
        if (zips.contains(QDir::cleanPath(zip)))
            QCOMPARE(zipContents(src.filePath(zip)), expectedContents(set.entries()));
    }
}

void TestCli::exactCause_data()
{
    QTest::addColumn<int>("volumes");    // 0: one archive, c.rar; else c.part1.rar, ...
    QTest::addColumn<QString>("damage"); // "crc": a byte of chapter2.txt's data changed in its first volume;
                                         // "gap": c.part2.rar removed
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");

    QTest::newRow("damaged entry") << 0 << "crc" << QStringList{"c.rar"} << 1
                                   << "skipped:\nc.rar (damaged or incomplete: CRC failed in chapter2.txt)\n";
    QTest::newRow("damaged entry of a set")
        << 4 << "crc" << QStringList{"c.part1.rar", "c.part2.rar", "c.part3.rar", "c.part4.rar"} << 1
        << "0 converted, 0 already converted, 1 skipped.\nThe following files were skipped:\nc.part1.rar (damaged or "
           "incomplete: CRC failed in chapter2.txt, which starts in c.part2.rar)\n"
           "c.part2.rar (later volume of a set: see c.part1.rar)\n"
           "c.part3.rar (later volume of a set: see c.part1.rar)\n"
           "c.part4.rar (later volume of a set: see c.part1.rar)\n";
    QTest::newRow("missing volume") << 4 << "gap" << QStringList{"c.part1.rar", "c.part3.rar", "c.part4.rar"} << 1
                                    << "0 converted, 0 already converted, 1 skipped.\nThe following files were "
                                       "skipped:\nc.part1.rar (missing volume: c.part2.rar)\n"
                                       "c.part3.rar (later volume of a set: see c.part1.rar)\n"
                                       "c.part4.rar (later volume of a set: see c.part1.rar)\n";
    // With --each-volume the count of skips is 3 (the first volume and both later ones named),
    // against 1 without it.
    QTest::newRow("missing volume, each volume")
        << 4 << "gap" << QStringList{"--each-volume", "c.part1.rar", "c.part3.rar", "c.part4.rar"} << 1
        << "0 converted, 0 already converted, 3 skipped.\nThe following files were skipped:\nc.part1.rar (missing "
           "volume: c.part2.rar)\n"
           "c.part3.rar (later volume of a set: see c.part1.rar)\n"
           "c.part4.rar (later volume of a set: see c.part1.rar)\n";
    // A dry run reads listings only: it says so rather than promise a ZIP the damage will prevent.
    QTest::newRow("dry run") << 0 << "crc" << QStringList{"-n", "c.rar"} << 0
                             << "A dry run reads the archives' listings, not their data: damage shows only when "
                                "they are converted.\n";
}

void TestCli::exactCause()
{
    QFETCH(int, volumes);
    QFETCH(QString, damage);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);

    QTemporaryDir src;
    rarfixture::Options options;
    // One part digit gives names like c.part1.rar, as the rows expect.
    options.partDigits = 1;
    // 2500-byte volumes split the 9000 bytes of entries into the four files the set rows ask for;
    // 0 writes one archive.
    options.volumeSize = volumes > 0 ? 2500 : 0;
    // Each entry is 3000 copies of one letter, so chapter2.txt's data can be found in the file by
    // a run of 'b'.
    const QList<Entry> entries{{QStringLiteral("chapter1.txt"), Entry::File, QByteArray(3000, 'a'), {}},
                               {QStringLiteral("chapter2.txt"), Entry::File, QByteArray(3000, 'b'), {}},
                               {QStringLiteral("chapter3.txt"), Entry::File, QByteArray(3000, 'c'), {}}};
    const QStringList written = rarfixture::writeRar(src.filePath(QStringLiteral("c")), entries, options);
    // volumes 0 still means one file, c.rar.
    QCOMPARE(written.size(), std::max(volumes, 1));
    if (damage == QLatin1String("gap")) {
        // Index 1 is c.part2.rar, the volume the "missing volume" rows name.
        QVERIFY(QFile::remove(written.at(1)));
    } else {
        // For a set this is c.part2.rar, where chapter2.txt starts according to the expected
        // message; for a single archive it is c.rar.
        QFile f(written.at(volumes > 0 ? 1 : 0));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The first run of 100 'b' bytes lies in chapter2.txt's data; changing the byte 50 past
        // its start keeps the damage inside the entry, so its CRC fails.
        const qsizetype at = bytes.indexOf(QByteArray(100, 'b'));
        QVERIFY(at > 0);
        bytes[at + 50] = 'X';
        // The same number of bytes is written back from offset 0, so the file is changed in place
        // without truncating it.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const Result r = convert(args, src.path());
    QCOMPARE(r.code, code);
    QVERIFY2(r.out.endsWith(says), qPrintable(r.out));
    // No row may leave a ZIP, the dry run included.
    QCOMPARE(QDir(src.path()).entryList({QStringLiteral("*.zip")}, QDir::Files), QStringList());
}

// Runs without a GUI application object; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
