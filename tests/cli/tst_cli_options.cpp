// Each option of ferrowick-convert through the real executable, on fixture archives.
#include "AppInfo.h"
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace RunFixtures;

// Runs the converter executable on fixture archives and checks exit codes, both output streams,
// the JSON-lines report and the moving of sources to the trash.
class TestCliOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds the shared source folder once: a.rar, -dash.rar, b.cbr, the three-volume set
    // v.part01.rar to v.part03.rar, and fake.rar holding plain text; the whole class is skipped
    // when no archiver is found.
    void initTestCase();
    void options_data();
    void options();
    void report_data();
    void report();
    void trashSources_data();
    void trashSources();
    void reportStatesTheFactsOfASet_data();
    void reportStatesTheFactsOfASet();
    void refusedRunLeavesNoReport_data();
    void refusedRunLeavesNoReport();

private:
    // Replaces {src}, {out} and {version} in one argument or pattern; rows wrap {src} and {out} in
    // \Q...\E, so the substituted paths are matched literally even if they contain regex
    // characters.
    QString expand(QString text, const QString& out) const;

    // Holds "temp", which TEMP points at, and "src"; each row's output folder is a separate
    // QTemporaryDir.
    QTemporaryDir m_temp;
    // The shared sources; tests that move or trash sources build their own copies, so these files
    // stay in place for every row.
    QString m_src;
    // Each produced ZIP is compared against expectedContents of these entries.
    QList<rarfixture::Entry> m_entries;
};

void TestCliOptions::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    // TEMP is pointed at a folder made for it inside m_temp, not at m_temp itself, so it stays
    // apart from the sources.
    QVERIFY(QDir(m_temp.path()).mkpath(QStringLiteral("temp")));
    qputenv("TEMP", m_temp.filePath(QStringLiteral("temp")).toLocal8Bit());
    m_src = m_temp.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(m_src));
    m_entries = sampleEntries(QStringLiteral("opt"));
    QVERIFY(!rarfixture::writeRar(m_src + QStringLiteral("/a"), m_entries).isEmpty());
    // A name starting with a dash, used by the row that checks "--" ends the options.
    QVERIFY(!rarfixture::writeRar(m_src + QStringLiteral("/-dash"), m_entries).isEmpty());
    const QString comic = rarfixture::writeRar(m_src + QStringLiteral("/b"), m_entries).value(0);
    // b is written as a RAR and then renamed, so the .cbr file holds an ordinary RAR archive.
    QVERIFY(QFile::rename(comic, m_src + QStringLiteral("/b.cbr")));
    rarfixture::Options parts;
    parts.volumeSize = 1200;
    // A volume size of 1200 splits the same entries into exactly three volumes; the count is
    // checked because later rows name all three.
    QCOMPARE(rarfixture::writeRar(m_src + QStringLiteral("/v"), m_entries, parts).size(), 3);
    QFile fake(m_src + QStringLiteral("/fake.rar"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // Plain text under a .rar name, which the converter skips as not an archive.
    fake.write("not an archive");
}

QString TestCliOptions::expand(QString text, const QString& out) const
{
    text.replace(QStringLiteral("{src}"), m_src);
    text.replace(QStringLiteral("{out}"), out);
    text.replace(QStringLiteral("{version}"), QString::fromLatin1(AppInfo::kVersion));
    return text;
}

void TestCliOptions::options_data()
{
    QTest::addColumn<QStringList>("args");
    // -1 makes options() skip the exit-code check; only the -e row uses it.
    QTest::addColumn<int>("code");         // -1: not checked
    // Matched with anchoredPattern, so the pattern must cover the entire output.
    QTest::addColumn<QString>("out");      // a regular expression for the whole of standard output
    QTest::addColumn<QString>("err");      // the same for standard error
    QTest::addColumn<QStringList>("zips"); // what the output folder holds afterwards

    // "Done.", the counts of converted and skipped jobs, and where the ZIPs went.
    const auto done = [](int converted, int skipped) {
        // For example, done(1, 0) matches "Done.\n1 converted, 0 already converted, 0
        // skipped.\nZIPs in: <out>\n", with the output folder quoted by \Q...\E.
        return QStringLiteral("Done\\.\\n%1 converted, 0 already converted, %2 skipped\\.\\nZIPs in: \\Q{out}\\E\\n")
            .arg(converted)
            .arg(skipped);
    };
    QTest::newRow("-o") << QStringList{"-o", "{out}", "{src}/a.rar"} << 0
                        << "Processing: \\Q{src}/a.rar\\E\\n" + done(1, 0) << "" << QStringList{"a.zip"};
    QTest::newRow("--output=") << QStringList{"--output={out}", "{src}/a.rar"} << 0
                               << "Processing: \\Q{src}/a.rar\\E\\n" + done(1, 0) << "" << QStringList{"a.zip"};
    // After "--" the dash-named path is read as a path, not an option, and gives -dash.zip.
    QTest::newRow("-- ends the options") << QStringList{"-o", "{out}", "--", "{src}/-dash.rar"} << 0
                                         << "Processing: \\Q{src}/-dash.rar\\E\\n" + done(1, 0) << ""
                                         << QStringList{"-dash.zip"};
    // With -q and nothing skipped, both streams are empty.
    QTest::newRow("-q, all converted") << QStringList{"-q", "-o", "{out}", "{src}/a.rar"} << 0 << ""
                                       << "" << QStringList{"a.zip"};
    // --quiet still prints the skipped list on standard error, and the run exits 1.
    QTest::newRow("--quiet, one skipped")
        << QStringList{"--quiet", "-o", "{out}", "{src}/a.rar", "{src}/fake.rar"} << 1 << ""
        << "The following files were skipped:\\n\\Q{src}/fake.rar\\E \\(not an archive\\)\\n"
        << QStringList{"a.zip"};
    // -v adds a line for each job; the converted line accepts any mix of byte sizes and entry
    // counts but must end with the seconds taken.
    QTest::newRow("-v") << QStringList{"-v", "-o", "{out}", "{src}/a.rar", "{src}/fake.rar"} << 1
                        << "Processing: \\Q{src}/a.rar\\E\\n"
                           "converted \\Q{src}/a.rar\\E -> \\Q{out}/a.zip\\E \\(([0-9.]+ (B|KiB|MiB) (read|written), |"
                           "[0-9]+ entries, )*[0-9.]+ s\\)\\n"
                           "Processing: \\Q{src}/fake.rar\\E\\n"
                           "skipped \\Q{src}/fake.rar\\E \\(not an archive\\)\\n" +
                               done(1, 1) +
                               "The following files were skipped:\\n\\Q{src}/fake.rar\\E \\(not an archive\\)\\n"
                        << "" << QStringList{"a.zip"};
    // Two volumes of one set are named; the exit code and everything after the two Processing
    // lines are left open, and only v.part01.zip may appear.
    QTest::newRow("-e") << QStringList{"-e", "-o", "{out}", "{src}/v.part01.rar", "{src}/v.part02.rar"} << -1
                        << "Processing: \\Q{src}/v.part01.rar\\E\\nProcessing: \\Q{src}/v.part02.rar\\E\\n(.|\\n)*"
                        << "" << QStringList{"v.part01.zip"};
    // Without the option a .cbr source is still converted, but its output is named .zip.
    QTest::newRow("a .cbr file without --comic-extension")
        << QStringList{"-o", "{out}", "{src}/b.cbr"} << 0 << "Processing: \\Q{src}/b.cbr\\E\\n" + done(1, 0) << ""
        << QStringList{"b.zip"};
    // With the option the .cbr source becomes .cbz while the .rar source still becomes .zip.
    QTest::newRow("--comic-extension") << QStringList{"--comic-extension", "-o", "{out}", "{src}/b.cbr", "{src}/a.rar"}
                                       << 0
                                       << "Processing: \\Q{src}/b.cbr\\E\\nProcessing: \\Q{src}/a.rar\\E\\n" +
                                              done(2, 0)
                                       << "" << QStringList{"a.zip", "b.cbz"};
    // A whole-folder run: the three volumes give one v.part01.zip, b.cbr gives b.cbz, and fake.rar
    // is the only skipped file, so the exit is 1.
    QTest::newRow("--comic-extension takes .cbr files from folders")
        << QStringList{"-q", "--comic-extension", "-o", "{out}", "{src}"} << 1 << ""
        << "The following files were skipped:\\n\\Q{src}/fake.rar\\E \\(not an archive\\)\\n"
        << QStringList{"-dash.zip", "a.zip", "b.cbz", "v.part01.zip"};
    QTest::newRow("--compression store") << QStringList{"--compression", "store", "-o", "{out}", "{src}/a.rar"} << 0
                                         << "Processing: \\Q{src}/a.rar\\E\\n" + done(1, 0) << ""
                                         << QStringList{"a.zip"};
    QTest::newRow("--compression=best") << QStringList{"--compression=best", "-o", "{out}", "{src}/a.rar"} << 0
                                        << "Processing: \\Q{src}/a.rar\\E\\n" + done(1, 0) << ""
                                        << QStringList{"a.zip"};
    // Usage errors exit 2 with nothing on standard output; the trailing (.|\n)* allows any text
    // after the message.
    QTest::newRow("--compression with an unknown level")
        << QStringList{"--compression", "max", "-o", "{out}", "{src}/a.rar"} << 2 << ""
        << "ferrowick-convert: --compression needs store, fast, normal or best\\n(.|\\n)*" << QStringList{};
    // The option placed after the path shows that options are still read after a path.
    QTest::newRow("--compression without a level")
        << QStringList{"{src}/a.rar", "--compression"} << 2 << ""
        << "ferrowick-convert: --compression needs store, fast, normal or best\\n(.|\\n)*" << QStringList{};
    QTest::newRow("--exclude without a pattern")
        << QStringList{"{src}/a.rar", "--exclude"} << 2 << ""
        << "ferrowick-convert: --exclude needs a pattern\\n(.|\\n)*" << QStringList{};
    // An empty value given with = is refused like a missing one.
    QTest::newRow("--exclude with an empty pattern")
        << QStringList{"--exclude=", "{src}/a.rar"} << 2 << ""
        << "ferrowick-convert: --exclude needs a pattern\\n(.|\\n)*" << QStringList{};
    // The expected version comes from AppInfo::kVersion through expand.
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << "ferrowick-convert \\(Ferrowick Quandel\\) \\Q{version}\\E\\n"
                               << "" << QStringList{};
    QTest::newRow("-h") << QStringList{"-h"} << 0
                        << "Usage: ferrowick-convert \\[options\\] PATH\\.\\.\\.\\n(.|\\n)*--comic-extension(.|\\n)*"
                        << "" << QStringList{};
    // The two options are refused together with exit 2, before any conversion.
    QTest::newRow("-q with -v") << QStringList{"-q", "-v", "{src}/a.rar"} << 2 << ""
                                << "ferrowick-convert: --quiet and --verbose exclude each other\\n(.|\\n)*"
                                << QStringList{};
    QTest::newRow("unknown short option") << QStringList{"-x", "{src}/a.rar"} << 2 << ""
                                          << "ferrowick-convert: unknown option -x\\n(.|\\n)*" << QStringList{};
    QTest::newRow("--report without a file") << QStringList{"{src}/a.rar", "--report"} << 2 << ""
                                             << "ferrowick-convert: --report needs a file name, or - for standard "
                                                "output\\n(.|\\n)*"
                                             << QStringList{};
    // A folder given as the password file is refused with exit 2, and no ZIP is written.
    QTest::newRow("--password-file naming a folder")
        << QStringList{"--password-file", "{src}", "-o", "{out}", "{src}/a.rar"} << 2 << ""
        << "ferrowick-convert: --password-file names a folder, not a file: \\Q{src}\\E\\n"
        << QStringList{};
    // Naming an existing file as the report stops the run with exit 2, so fake.rar is not
    // overwritten and no ZIP is made.
    QTest::newRow("--report never replaces a file")
        << QStringList{"--report", "{src}/fake.rar", "-o", "{out}", "{src}/a.rar"} << 2 << ""
        << "ferrowick-convert: the report file already exists: \\Q{src}/fake.rar\\E\\n"
        << QStringList{};
}

void TestCliOptions::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, zips);

    // A fresh output folder per row, so the names listed afterwards come from this run alone.
    QTemporaryDir outDir;
    for (QString& arg : args)
        arg = expand(arg, outDir.path());
    const CliRunner::Result r = CliRunner::run(args);
    QVERIFY(r.finished);
    if (code >= 0)
        QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.outText(), r.errText())));
    const QRegularExpression outPattern(QRegularExpression::anchoredPattern(expand(out, outDir.path())));
    QVERIFY2(outPattern.match(r.outText()).hasMatch(), qPrintable(r.outText()));
    const QRegularExpression errPattern(QRegularExpression::anchoredPattern(expand(err, outDir.path())));
    QVERIFY2(errPattern.match(r.errText()).hasMatch(), qPrintable(r.errText()));
    QCOMPARE(namesIn(outDir.path()), zips);
    // Every listed ZIP must hold exactly the fixture entries, not merely exist.
    for (const QString& zip : std::as_const(zips))
        QCOMPARE(zipContents(outDir.filePath(zip)), expectedContents(m_entries));
}

void TestCliOptions::report_data()
{
    // false writes the report to a file; true passes "-", so the report goes to standard output.
    QTest::addColumn<bool>("toOutput");
    QTest::newRow("into a file") << false;
    QTest::newRow("onto standard output") << true;
}

void TestCliOptions::report()
{
    QFETCH(bool, toOutput);
    QTemporaryDir out;
    const QString reportFile = out.filePath(QStringLiteral("report.jsonl"));
    // The copy's name is built from raw bytes and contains a byte that is not UTF-8 and an escape
    // byte, so this job is skipped for its name.
    const CliRunner::RawNamedCopy copy(m_src + QStringLiteral("/a.rar"),
                                       QFile::encodeName(out.path()) + "/caf\xe9 \x1b.rar");
    QVERIFY(copy.isValid());
    const QByteArray& unnamed = copy.path();
    const QString zipFolder = out.filePath(QStringLiteral("zips"));
    QVERIFY(QDir().mkpath(zipFolder));

    QList<QByteArray> args{"--report", QFile::encodeName(toOutput ? QStringLiteral("-") : reportFile), "-o",
                           QFile::encodeName(zipFolder)};
    // Five named sources plus the copy give six jobs; the checks below expect report rows in this
    // argument order.
    const QStringList named{QStringLiteral("a.rar"), QStringLiteral("fake.rar"), QStringLiteral("v.part01.rar"),
                            QStringLiteral("v.part02.rar"), QStringLiteral("v.part03.rar")};
    for (const QString& name : named)
        args.append(QFile::encodeName(m_src + QLatin1Char('/') + name));
    // Last argument, so its job is row 6, at index 5.
    args.append(unnamed);
    const CliRunner::Result r = CliRunner::runRaw(args);
    QVERIFY(r.finished);
    QCOMPARE(r.code, 1);

    QByteArray lines = r.out;
    if (!toOutput) {
        QFile file(reportFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        lines = file.readAll();
        // When the report goes to a file, standard output keeps the summary: 2 converted (a.rar
        // and the volume set) and 2 skipped (fake.rar and the copy).
        QVERIFY2(r.out.endsWith("Done.\n2 converted, 0 already converted, 2 skipped.\nZIPs in: " +
                                QFile::encodeName(zipFolder) + "\nThe following files were skipped:\n" +
                                QFile::encodeName(m_src) + "/fake.rar (not an archive)\n" +
                                QFile::encodeName(out.path()) + "/caf\\xe9 \\e.rar (file name is not valid UTF-8)\n"),
                 r.out.constData());
    } else {
        // Standard output is the report's; the messages go to standard error.
        QVERIFY2(r.err.startsWith("Processing: " + QFile::encodeName(m_src) + "/a.rar\n"), r.err.constData());
        QVERIFY(r.err.contains("\nDone.\n"));
    }
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(lines, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One job per argument, so each of the three volumes has its own row.
    QCOMPARE(jobs.size(), named.size() + 1);

    // Exactly these keys in every row, in the sorted order QJsonObject::keys returns; no trash
    // keys appear when --trash-sources is not given.
    const QStringList keys{"bytes_in", "bytes_out", "entries", "errno",   "excluded", "left_out", "notes",
                           "path",     "reason",    "row",     "seconds", "sources",  "status",   "zip"};
    const QString setZip = zipFolder + QStringLiteral("/v.part01.zip");
    for (int i = 0; i < jobs.size(); ++i) {
        const QJsonObject& job = jobs.at(i);
        QCOMPARE(job.keys(), keys);
        // The row numbers count from 1 in argument order.
        QCOMPARE(job.value(QLatin1String("row")).toInt(), i + 1);
        QVERIFY(job.value(QLatin1String("sources")).isArray());
        QVERIFY(job.value(QLatin1String("excluded")).isDouble());
        // toInteger(-1) turns a non-integer value into -1, so a fractional or missing count fails
        // here.
        QCOMPARE(job.value(QLatin1String("excluded")).toInteger(-1), 0); // nothing to leave out
        for (const char* number : {"entries", "bytes_in", "bytes_out", "seconds"}) {
            const QJsonValue value = job.value(QLatin1String(number));
            // Each count is either null or a non-negative number.
            QVERIFY2(value.isNull() || (value.isDouble() && value.toDouble() >= 0), number);
        }
    }
    const auto path = [&](int i) { return jobs.at(i).value(QLatin1String("path")).toString(); };
    const auto text = [&](int i, const char* key) { return jobs.at(i).value(QLatin1String(key)).toString(); };
    for (int i = 0; i < named.size(); ++i)
        QCOMPARE(path(i), CliRunner::hexName(m_src + QLatin1Char('/') + named.at(i)));
    QCOMPARE(path(5), CliRunner::hexName(unnamed));

    QCOMPARE(text(0, "status"), QStringLiteral("converted"));
    QCOMPARE(text(0, "zip"), CliRunner::hexName(zipFolder + QStringLiteral("/a.zip")));
    QVERIFY(jobs.at(0).value(QLatin1String("reason")).isNull());
    // A single archive lists only its own path as its sources.
    QCOMPARE(jobs.at(0).value(QLatin1String("sources")).toArray(), QJsonArray{path(0)});
    // bytes_in is the size of the source on disk, and bytes_out is the size of the ZIP written.
    QCOMPARE(jobs.at(0).value(QLatin1String("bytes_in")).toInteger(),
             QFileInfo(m_src + QStringLiteral("/a.rar")).size());
    QCOMPARE(jobs.at(0).value(QLatin1String("bytes_out")).toInteger(),
             QFileInfo(zipFolder + QStringLiteral("/a.zip")).size());

    QCOMPARE(text(1, "status"), QStringLiteral("skipped"));
    QCOMPARE(text(1, "reason"), QStringLiteral("not an archive"));
    QVERIFY(jobs.at(1).value(QLatin1String("zip")).isNull());

    // Rows 2 to 4 are the three volumes: each is converted into the same v.part01.zip, and each
    // lists all three volumes among its sources.
    for (int i = 2; i <= 4; ++i) {
        QCOMPARE(text(i, "status"), QStringLiteral("converted"));
        QCOMPARE(text(i, "zip"), CliRunner::hexName(setZip));
        const QJsonArray sources = jobs.at(i).value(QLatin1String("sources")).toArray();
        for (int volume = 2; volume <= 4; ++volume)
            QVERIFY2(sources.contains(path(volume)), qPrintable(path(volume)));
    }
    QCOMPARE(zipContents(setZip), expectedContents(m_entries));

    QCOMPARE(text(5, "status"), QStringLiteral("skipped"));
    QCOMPARE(text(5, "reason"), QStringLiteral("file name is not valid UTF-8"));
    // A source skipped for its name lists no sources at all.
    QCOMPARE(jobs.at(5).value(QLatin1String("sources")).toArray(), QJsonArray{});
}

void TestCliOptions::trashSources_data()
{
    QTest::addColumn<bool>("trashUsable");
    QTest::newRow("into the trash") << true;
    QTest::newRow("no trash: the sources stay") << false;
}

void TestCliOptions::trashSources()
{
    QFETCH(bool, trashUsable);
    // HOME and XDG_DATA_HOME point into this folder, so the trash is data/Trash and no real trash
    // is touched.
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    if (!trashUsable) {
        // A regular file named Trash takes the place where the trash folder must go; the error
        // expected below is ENOTDIR.
        QFile blocker(data + QStringLiteral("/Trash"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QString src = home.filePath(QStringLiteral("in"));
    const QString out = home.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(src) && QDir().mkpath(out));
    // Separate copies in "in", because this test removes sources and must not touch m_src.
    QVERIFY(!rarfixture::writeRar(src + QStringLiteral("/one"), m_entries).isEmpty());
    rarfixture::Options parts;
    parts.volumeSize = 1200;
    const QStringList volumes = rarfixture::writeRar(src + QStringLiteral("/set"), m_entries, parts);
    QCOMPARE(volumes.size(), 3);
    QVERIFY(QFile::copy(m_src + QStringLiteral("/fake.rar"), src + QStringLiteral("/fake.rar")));
    // SHA-256 digests of the sources before the run, keyed by path, so trashed copies can be
    // checked byte for byte.
    const QMap<QString, QByteArray> before = folderDigest(src);

    const QString reportFile = home.filePath(QStringLiteral("report.jsonl"));
    // The run's current folder is kept apart and must stay empty if the trash cannot be used.
    const QString cwd = home.filePath(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(cwd));
    const CliRunner::Result r =
        CliRunner::run({QStringLiteral("--trash-sources"), QStringLiteral("-q"), QStringLiteral("--report"), reportFile,
                        QStringLiteral("-o"), out, src},
                       {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_DATA_HOME=") + data}, cwd);
    QVERIFY(r.finished);
    QCOMPARE(r.code, 1); // fake.rar is skipped, and without a trash the sources stay
    QCOMPARE(zipContents(out + QStringLiteral("/one.zip")), expectedContents(m_entries));
    QCOMPARE(zipContents(out + QStringLiteral("/set.part01.zip")), expectedContents(m_entries));

    const QStringList converted = QStringList{src + QStringLiteral("/one.rar")} + volumes;
    QFile reportIn(reportFile);
    QVERIFY(reportIn.open(QIODevice::ReadOnly));
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(reportIn.readAll(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Five jobs from the folder walk: one.rar, each of the three volumes, and fake.rar.
    QCOMPARE(jobs.size(), 5);
    QJsonArray moved;
    QJsonArray kept;
    // Names are merged across jobs without repeats, because each volume job may list the whole
    // set.
    for (const QJsonObject& job : jobs) {
        for (const QJsonValue& name : job.value(QLatin1String("trashed")).toArray()) {
            if (!moved.contains(name))
                moved.append(name);
        }
        for (const QJsonValue& name : job.value(QLatin1String("not_trashed")).toArray()) {
            if (!kept.contains(name))
                kept.append(name);
        }
        if (job.value(QLatin1String("status")).toString() == QLatin1String("skipped")) {
            QCOMPARE(job.value(QLatin1String("trashed")).toArray(), QJsonArray{});
            QCOMPARE(job.value(QLatin1String("not_trashed")).toArray(), QJsonArray{});
        }
    }
    // Together with the check below, every converted source is in exactly one list, with none in
    // both and none extra.
    QCOMPARE(moved.size() + kept.size(), converted.size());
    for (const QString& source : converted)
        QVERIFY((trashUsable ? moved : kept).contains(CliRunner::hexName(source)));

    if (trashUsable) {
        // Only the skipped archive is left; every converted source is in the trash, unchanged.
        QCOMPARE(namesIn(src), QStringList{QStringLiteral("fake.rar")});
        QCOMPARE(r.err, QByteArray("The following files were skipped:\n" + QFile::encodeName(src) +
                                   "/fake.rar (not an archive)\n"));
        for (const QString& source : converted) {
            const QString name = QFileInfo(source).fileName();
            // The trash holds each file under files/ with a matching .trashinfo under info/.
            QFile inTrash(data + QStringLiteral("/Trash/files/") + name);
            QVERIFY2(inTrash.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(QCryptographicHash::hash(inTrash.readAll(), QCryptographicHash::Sha256), before.value(source));
            QVERIFY(QFile::exists(data + QStringLiteral("/Trash/info/") + name + QStringLiteral(".trashinfo")));
        }
    } else {
        // Without a trash the sources are unchanged byte for byte.
        QCOMPARE(folderDigest(src), before);
        QCOMPARE(namesIn(cwd), QStringList()); // nothing went anywhere else instead
        // The message carries the system text for ENOTDIR, caused by the file named Trash.
        QVERIFY2(
            r.errText().contains(QStringLiteral("ferrowick-convert: the trash folder %1/Trash cannot be used (%2)\n")
                                     .arg(data, QString::fromLocal8Bit(strerror(ENOTDIR)))),
            qPrintable(r.errText()));
        for (const QString& source : converted)
            QVERIFY2(r.errText().contains(QStringLiteral("ferrowick-convert: could not move %1 to the trash; it stays "
                                                         "where it is\n")
                                              .arg(source)),
                     qPrintable(r.errText()));
    }
}

void TestCliOptions::reportStatesTheFactsOfASet_data()
{
    // The volumes named relative to the current folder: all of them, or the first alone.
    QTest::addColumn<QStringList>("named");
    // Three spellings of the volumes, relative to the current folder, which is "in"; all must be
    // reported as the same three files.
    QTest::newRow("every volume") << QStringList{"set.part01.rar", "./set.part02.rar", "../in/set.part03.rar"};
    QTest::newRow("the first volume") << QStringList{"set.part01.rar"};
}

void TestCliOptions::reportStatesTheFactsOfASet()
{
    QFETCH(QStringList, named);
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    const QString src = home.filePath(QStringLiteral("in"));
    const QString out = home.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(src) && QDir().mkpath(out));
    rarfixture::Options parts;
    parts.volumeSize = 1200;
    const QStringList volumes = rarfixture::writeRar(src + QStringLiteral("/set"), m_entries, parts);
    QCOMPARE(volumes.size(), 3);
    QCOMPARE(QFileInfo(volumes.last()).fileName(), QStringLiteral("set.part03.rar"));
    // Every job must report the total size of all three volumes, whichever volume it was named by.
    qint64 bytesIn = 0;
    for (const QString& volume : volumes)
        bytesIn += QFileInfo(volume).size();

    const QString reportFile = home.filePath(QStringLiteral("report.jsonl"));
    const CliRunner::Result r =
        CliRunner::run(QStringList{"--trash-sources", "-q", "--report", reportFile, "-o", out} + named,
                       {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_DATA_HOME=") + data}, src);
    QVERIFY(r.finished);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    const QString zip = out + QStringLiteral("/set.part01.zip");
    const qint64 bytesOut = QFileInfo(zip).size();
    QVERIFY(bytesOut > 0);
    // Every entry of the ZIP counts: files, folders and links.
    QProcess count;
    // python3's zipfile counts every entry independently of the converter; if python3 cannot run,
    // waitForFinished fails and so does the test.
    count.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys,zipfile;print(len(zipfile.ZipFile(sys.argv[1]).infolist()))"), zip});
    QVERIFY(count.waitForFinished(30000));
    const qint64 entries = count.readAllStandardOutput().trimmed().toLongLong();
    QVERIFY(entries > 0);

    QFile reportIn(reportFile);
    QVERIFY(reportIn.open(QIODevice::ReadOnly));
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(reportIn.readAll(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One job per named path: three, or one when only the first volume is given.
    QCOMPARE(jobs.size(), named.size());
    QJsonArray sources;
    for (const QString& volume : volumes)
        sources.append(CliRunner::hexName(volume));
    QJsonArray trashed;
    for (const QJsonObject& job : jobs) {
        QCOMPARE(job.value(QLatin1String("status")).toString(), QStringLiteral("converted"));
        QCOMPARE(job.value(QLatin1String("sources")).toArray(), sources);
        QCOMPARE(job.value(QLatin1String("bytes_in")).toInteger(), bytesIn);
        QCOMPARE(job.value(QLatin1String("bytes_out")).toInteger(), bytesOut);
        QCOMPARE(job.value(QLatin1String("entries")).toInteger(), entries);
        for (const QJsonValue& name : job.value(QLatin1String("trashed")).toArray()) {
            if (!trashed.contains(name))
                trashed.append(name);
        }
        // No job may list a source that could not be trashed.
        QCOMPARE(job.value(QLatin1String("not_trashed")).toArray(), QJsonArray{});
    }
    // Each volume went to the trash once, under its own name.
    QCOMPARE(trashed, sources);
    QCOMPARE(namesIn(src), QStringList());
    QStringList inTrash = namesIn(data + QStringLiteral("/Trash/files"));
    inTrash.sort();
    QCOMPARE(inTrash, (QStringList{"set.part01.rar", "set.part02.rar", "set.part03.rar"}));
}

void TestCliOptions::refusedRunLeavesNoReport_data()
{
    // The link is made before the runs and must be left pointing at /dev/null afterwards.
    QTest::addColumn<bool>("linkToDevice"); // the report's name is a link to /dev/null made beforehand
    QTest::newRow("a new report file") << false;
    QTest::newRow("a link to a device") << true;
}

void TestCliOptions::refusedRunLeavesNoReport()
{
    QFETCH(bool, linkToDevice);
    // The run is refused when no temporary folder is usable: TEMP and TMPDIR name none, and /tmp is
    // read-only in a mount namespace of the converter's own (still readable: the converter itself may live
    // there).
    const QString hideTmp =
        QStringLiteral("{ mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp; } || exit 97; exec \"$0\" \"$@\"");
    QProcess probe;
    // A trial run of true under the same script checks that a mount namespace can be made here.
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), hideTmp, QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("hiding /tmp needs root's right to make a mount namespace");

    // Outside /tmp, which the converter cannot write to.
    QTemporaryDir dir(QStringLiteral("/var/tmp/fq-refused-XXXXXX"));
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(m_src + QStringLiteral("/a.rar"), dir.filePath(QStringLiteral("a.rar"))));
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    if (linkToDevice)
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), report));
    // This path is never created, so TEMP and TMPDIR name no folder.
    const QString missing = dir.filePath(QStringLiteral("missing"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), missing);
    env.insert(QStringLiteral("TMPDIR"), missing);

    // The same command is refused for the same reason every time, never for the report it left.
    for (int round = 0; round < 2; ++round) {
        QProcess p;
        // setProcessEnvironment below replaces the process environment, so the one built above is
        // what the run gets.
        CliRunner::prepare(p, {});
        p.setProcessEnvironment(env);
        // The converter's path becomes $0 for the script, so the exec runs it inside the namespace
        // with the read-only /tmp.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), hideTmp, CliRunner::program(),
                 QStringLiteral("--report"), report, dir.filePath(QStringLiteral("a.rar"))});
        QVERIFY(p.waitForFinished(60000));
        // Refused with exit 2, and standard error holds only the TempFolder::kNoneUsable message.
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 QStringLiteral("ferrowick-convert: ") + QLatin1String(TempFolder::kNoneUsable) + QLatin1Char('\n'));
        if (linkToDevice)
            QCOMPARE(QFileInfo(report).symLinkTarget(), QStringLiteral("/dev/null"));
        else
            QVERIFY(!QFileInfo::exists(report));
        // Nothing else is left: no ZIP and no report, and the link stays the only extra name.
        QCOMPARE(namesIn(dir.path()), linkToDevice ? (QStringList{"a.rar", "report.jsonl"}) : QStringList{"a.rar"});
    }
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_cli_options.moc"
