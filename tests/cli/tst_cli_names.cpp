// Names the console cannot show as they are, and paths that are not archives: ferrowick-convert through
// the real executable, with every name passed and created byte for byte.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>

using namespace RunFixtures;

using NamedFiles = QList<QPair<QByteArray, QByteArray>>; // raw path below the row's folder -> kind

class TestCliNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void names_data();
    void names();

private:
    QTemporaryDir m_temp;
    QByteArray m_archive; // an archive's bytes
    QList<rarfixture::Entry> m_entries;
};

void TestCliNames::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    // qputenv sets TEMP for this test process and anything that inherits its environment, before
    // any row runs.
    qputenv("TEMP", m_temp.path().toLocal8Bit());
    m_entries = sampleEntries(QStringLiteral("names"));
    // writeRar returns the paths it wrote; value(0) takes the first, or an empty string if nothing
    // was written, and then the open below fails and stops the class.
    QFile archive(rarfixture::writeRar(m_temp.filePath(QStringLiteral("fixture")), m_entries).value(0));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Read once here; names() writes these same bytes into every file a row marks "rar", so all
    // rows convert identical content.
    m_archive = archive.readAll();
}

void TestCliNames::names_data()
{
    // Entries are created in list order, so a folder must come before any file below it.
    QTest::addColumn<NamedFiles>("files");        // kinds: "rar", "text", "fifo", "folder"
    // Each entry is joined to the row's folder and passed as one argument; an empty entry passes
    // the folder itself.
    QTest::addColumn<QList<QByteArray>>("paths"); // below the row's folder, "" for the folder itself
    QTest::addColumn<int>("code");
    // {d} and {o} are replaced in names() with the row's folder and output folder as raw bytes, so
    // expected paths match byte for byte.
    QTest::addColumn<QByteArray>("out"); // {d}: the row's folder
    QTest::addColumn<QByteArray>("err");
    // ZIP names expected in the output folder; both lists are sorted before comparing.
    QTest::addColumn<QList<QByteArray>>("zips");

    // "Done.", the counts (converted, already converted, skipped), then the skipped list.
    const auto done = [](int converted, int skipped) {
        // For example, done(1, 1) gives "Done.\n1 converted, 0 already converted, 1 skipped.\nZIPs
        // in: {o}\n" plus the skipped-list heading; with 0 skipped the heading is left off, so
        // rows add skipped lines only after a non-zero count.
        return QByteArray("Done.\n") + QByteArray::number(converted) + " converted, 0 already converted, " +
               QByteArray::number(skipped) + " skipped.\nZIPs in: {o}\n" +
               (skipped ? "The following files were skipped:\n" : "");
    };
    // A name given directly that is not UTF-8 is skipped without a "Processing" line; the bad byte
    // is printed as a \x escape, and the exit code is 1 because something was skipped.
    QTest::newRow("named archive whose name is not UTF-8")
        << NamedFiles{{"caf\xe9.rar", "rar"}} << QList<QByteArray>{"caf\xe9.rar"} << 1
        << done(0, 1) + "{d}/caf\\xe9.rar (file name is not valid UTF-8)\n"
        << QByteArray() << QList<QByteArray>{};
    // In a folder walk the good archive is still converted, while the badly named archive one
    // level down is listed as skipped.
    QTest::newRow("archive whose name is not UTF-8, in a folder")
        << NamedFiles{{"ok.rar", "rar"}, {"sub", "folder"}, {"sub/caf\xe9.rar", "rar"}} << QList<QByteArray>{""} << 1
        << "Processing: {d}/ok.rar\n" + done(1, 1) + "{d}/sub/caf\\xe9.rar (file name is not valid UTF-8)\n"
        << QByteArray() << QList<QByteArray>{"ok.zip"};
    // The bad byte is in the folder's name, yet the file inside is what is reported, with the
    // whole path escaped.
    QTest::newRow("archive in a folder whose name is not UTF-8")
        << NamedFiles{{"d\xe9", "folder"}, {"d\xe9/x.rar", "rar"}} << QList<QByteArray>{""} << 1
        << done(0, 1) + "{d}/d\\xe9/x.rar (file name is not valid UTF-8)\n"
        << QByteArray() << QList<QByteArray>{};
    // The escape byte is printed as \e, the line break as \n and the bell byte as \x07; the second
    // file holds plain text, so its .rar name does not stop it being skipped as not an archive.
    QTest::newRow("escape sequences and a line break in names")
        << NamedFiles{{"a\x1b[31mred\nline.rar", "rar"}, {"b\x1b]0;title\x07.rar", "text"}}
        << QList<QByteArray>{"a\x1b[31mred\nline.rar", "b\x1b]0;title\x07.rar"} << 1
        << "Processing: {d}/a\\e[31mred\\nline.rar\nProcessing: {d}/b\\e]0;title\\x07.rar\n" + done(1, 1) +
               "{d}/b\\e]0;title\\x07.rar (not an archive)\n"
        << QByteArray() << QList<QByteArray>{"a\x1b[31mred\nline.zip"};
    // The only row expected to exit 0: a literal backslash is printed doubled, so it cannot be
    // mistaken for an escape, while the ZIP name keeps the single backslash.
    QTest::newRow("a backslash is shown doubled")
        << NamedFiles{{"x\\y.rar", "rar"}} << QList<QByteArray>{"x\\y.rar"} << 0
        << "Processing: {d}/x\\\\y.rar\n" + done(1, 0) << QByteArray() << QList<QByteArray>{"x\\y.zip"};
    // A FIFO named directly is skipped as not a regular file, and the archive after it is still
    // converted.
    QTest::newRow("a FIFO named") << NamedFiles{{"pipe.rar", "fifo"}, {"ok.rar", "rar"}}
                                  << QList<QByteArray>{"pipe.rar", "ok.rar"} << 1
                                  << "Processing: {d}/ok.rar\n" + done(1, 1) + "{d}/pipe.rar (not a regular file)\n"
                                  << QByteArray() << QList<QByteArray>{"ok.zip"};
    // An empty folder prints nothing on standard output, not even the summary, only an error on
    // standard error, and exits 1.
    QTest::newRow("an empty folder") << NamedFiles{{"empty", "folder"}} << QList<QByteArray>{"empty"} << 1
                                     << QByteArray()
                                     << QByteArray("ferrowick-convert: no RAR archives found in {d}/empty\n")
                                     << QList<QByteArray>{};
    // The folder without archives gives the error message, but the archive beside it is still
    // converted and summarised with 0 skipped; the exit code is still 1.
    QTest::newRow("a folder without archives beside an archive")
        << NamedFiles{{"docs", "folder"}, {"docs/notes.txt", "text"}, {"ok.rar", "rar"}}
        << QList<QByteArray>{"docs", "ok.rar"} << 1 << "Processing: {d}/ok.rar\n" + done(1, 0)
        << QByteArray("ferrowick-convert: no RAR archives found in {d}/docs\n") << QList<QByteArray>{"ok.zip"};
}

void TestCliNames::names()
{
    QFETCH(NamedFiles, files);
    QFETCH(QList<QByteArray>, paths);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QList<QByteArray>, zips);

    // A fresh folder and output folder for each row, so rows never see each other's files.
    QTemporaryDir row;
    const QByteArray dir = QFile::encodeName(row.path());
    QTemporaryDir output;
    const QByteArray outDir = QFile::encodeName(output.path());
    // Qt cannot name these files to remove them; std::filesystem works on the bytes.
    const auto cleanUp = qScopeGuard([&] {
        std::filesystem::remove_all(dir.toStdString());
        std::filesystem::remove_all(outDir.toStdString());
    });
    // Files are made with POSIX calls on the raw bytes, so names that are not valid UTF-8 reach
    // the disk unchanged.
    for (const auto& [name, kind] : files) {
        const std::string path = (dir + '/' + name).toStdString();
        if (kind == "folder") {
            QVERIFY(std::filesystem::create_directory(path));
        } else if (kind == "fifo") {
            // Mode 0644 for the FIFO; mkfifo returns 0 on success.
            QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        } else {
            // The "x" mode makes fopen fail if the name already exists, so a repeated name in a
            // row fails the test instead of overwriting a file.
            FILE* file = std::fopen(path.c_str(), "wbx");
            QVERIFY(file);
            // Any kind other than "folder", "fifo" or "rar" gets the plain text, which the
            // converter reports as not an archive.
            const QByteArray data = kind == "rar" ? m_archive : QByteArray("not an archive");
            QCOMPARE(std::fwrite(data.constData(), 1, size_t(data.size()), file), size_t(data.size()));
            QCOMPARE(std::fclose(file), 0);
        }
    }
    QList<QByteArray> args{"-o", outDir};
    for (const QByteArray& path : std::as_const(paths))
        args.append(path.isEmpty() ? dir : dir + '/' + path);

    // runRaw takes byte arguments, so the raw names are passed to the program without any text
    // conversion.
    const CliRunner::Result r = CliRunner::runRaw(args);
    QVERIFY(r.finished);
    // On a wrong exit code the message shows the code and both streams, which is more useful than
    // a bare comparison.
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.outText(), r.errText())));
    // replace changes out in place, so the expected text is built from the same bytes the row's
    // folders were given.
    QCOMPARE(r.out, out.replace("{d}", dir).replace("{o}", outDir));
    QCOMPARE(r.err, err.replace("{d}", dir));

    QList<QByteArray> written;
    // Listed through std::filesystem so each name comes back as its raw bytes, even when it is not
    // valid UTF-8.
    for (const auto& entry : std::filesystem::directory_iterator(outDir.toStdString()))
        written.append(QByteArray::fromStdString(entry.path().filename().string()));
    // Directory iteration order is unspecified, so both sides are sorted before the comparison.
    std::sort(written.begin(), written.end());
    std::sort(zips.begin(), zips.end());
    QCOMPARE(written, zips);
}

QTEST_GUILESS_MAIN(TestCliNames)
#include "tst_cli_names.moc"
