// Archives of other formats than RAR converted entry for entry (tar family, cpio, ISO 9660, ZIP, 7z, single
// compressed files): every fact a ZIP can hold kept exactly (names, types, all twelve mode bits, times to the
// source's precision, comments, duplicates, hard links), and what it cannot hold (FIFOs, devices, sockets)
// left out and said so.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace RunFixtures;

namespace {

QString script()
{
    return QStringLiteral(FQ_TEST_SOURCE_DIR "/streamed_fidelity.py");
}

// The fixture maker's exit code when a tool it needs is not installed.
constexpr int kToolMissing = 3;

QString python(const QStringList& args, int* code = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{script()} + args);
    p.waitForFinished(120000);
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// The ZIP's archive comment as Python's zipfile reads it.
QByteArray zipComment(const QString& zip)
{
    QProcess p;
    const QString read =
        QStringLiteral("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)");
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), read, zip});
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput() : "(unread)";
}

} // namespace

class TestCliStreamed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyEntryExact_data();
    void everyEntryExact();
    void noRoomNeededInTemp();
    void archiveComments_data();
    void archiveComments();
};

void TestCliStreamed::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
}

void TestCliStreamed::everyEntryExact_data()
{
    // Each source is read for the comparison by a reader of its own format (streamed_fidelity.py), never ours.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("zipName");
    QTest::newRow("pax") << "pax" << "all.tar" << "all.zip";
    QTest::newRow("GNU") << "gnu" << "all.tar" << "all.zip";
    QTest::newRow("pax, gzip") << "pax.gz" << "all.tar.gz" << "all.zip";
    QTest::newRow("pax, xz") << "pax.xz" << "all.tar.xz" << "all.zip";
    // Content decides, not the name.
    QTest::newRow("pax, bzip2, named .rar") << "pax.bz2" << "all.rar" << "all.zip";
    // A loop of two links and a link up and back down stay inside: converted, not refused.
    QTest::newRow("tar, links that stay inside") << "links" << "links.tar" << "links.zip";
    // "." and "./x" names, a hard link whose data comes with its last name, a link, a FIFO and a socket,
    // setuid and setgid.
    QTest::newRow("cpio newc") << "cpio" << "tree.cpio" << "tree.zip";
    // Rock Ridge names over Joliet's and 8.3's, three of them the same in both short forms; modes, times,
    // links.
    QTest::newRow("ISO 9660, Rock Ridge and Joliet") << "iso" << "image.iso" << "image.zip";
    // "." and "./x" names, the archive's and the files' comments, Unix modes, a DOS host's dir\file,
    // times with and without a zone.
    QTest::newRow("ZIP") << "zip" << "source.zip" << "source.zip";
    QTest::newRow("7z, a link, times to 100 ns") << "7z" << "tree.7z" << "tree.zip";
    // One compressed file: the ZIP holds it whole, named as the decompressor would name it, with gzip's time.
    QTest::newRow("xz") << "xz" << "one.txt.xz" << "one.txt.zip";
    QTest::newRow("bzip2") << "bz2" << "one.txt.bz2" << "one.txt.zip";
    QTest::newRow("zstd") << "zst" << "one.txt.zst" << "one.txt.zip";
    QTest::newRow("lzma") << "lzma" << "one.txt.lzma" << "one.txt.zip";
    QTest::newRow("lz4") << "lz4" << "one.txt.lz4" << "one.txt.zip";
    QTest::newRow("lzip") << "lz" << "one.txt.lz" << "one.txt.zip";
    QTest::newRow("gzip, two members joined") << "gz2" << "one.txt.gz" << "one.txt.zip";
    QTest::newRow("gzip, with its name and time") << "gz-named" << "renamed.gz" << "renamed.zip";
}

void TestCliStreamed::everyEntryExact()
{
    QFETCH(QString, fixture);
    QFETCH(QString, fileName);
    QFETCH(QString, zipName);
    QTemporaryDir dir;
    const QString source = dir.filePath(fileName);
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    int code = 0;
    const QString made = python({QStringLiteral("make"), fixture, source}, &code);
    if (code == kToolMissing)
        QSKIP(qPrintable(made));
    QVERIFY2(made.isEmpty() && code == 0, qPrintable(QStringLiteral("python3 made no fixture: ") + made));

    const CliRunner::Result r = CliRunner::run({QStringLiteral("--report"), QStringLiteral("-"), QStringLiteral("-o"), out, source});
    QVERIFY(r.finished);
    QVERIFY2(r.code == 0, qPrintable(r.out + r.errText()));
    const QString zip = out + QLatin1Char('/') + zipName;
    const QString difference = python({QStringLiteral("compare"), source, zip}, &code);
    QVERIFY2(code == 0, qPrintable(difference));

    // What a ZIP cannot hold is named, with its type, in the report and in the summary.
    const qsizetype reportEnd = r.out.indexOf("}\n") + 2;
    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(r.out.left(reportEnd), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(jobs.size(), 1);
    QJsonArray leftOut;
    QString summary;
    const QString leftOutLines = python({QStringLiteral("left-out"), source});
    for (const QString& line : leftOutLines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = line.section(QLatin1Char('\t'), 0, 0);
        const QString type = line.section(QLatin1Char('\t'), 1);
        leftOut.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}});
        summary += source + QStringLiteral(": ") + name + QStringLiteral(" (") + type + QStringLiteral(")\n");
    }
    QCOMPARE(jobs.first().value(QLatin1String("left_out")).toArray(), leftOut);
    if (!summary.isEmpty())
        QVERIFY2(r.errText().contains(QStringLiteral("These entries were left out, since a ZIP cannot hold them:\n") +
                                      summary),
                 qPrintable(r.errText()));
    QCOMPARE(namesIn(out), QStringList{zipName});
}

void TestCliStreamed::archiveComments_data()
{
    QTest::addColumn<QString>("archive"); // in the corpus, or a fixture's comment style ("main", "service")
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QStringList>("notes");

    const QByteArray text("Kept\r\nas it is \xc3\xa4");
    // Longer than a ZIP holds; cut where the writer cuts it, on a character's start.
    QByteArray longText = QByteArray(65534, 'x') + "\xc3\xa4" + QByteArray(100, 'y');
    QTest::newRow("RAR4, in the main header") << "main" << text << text << QStringList();
    QTest::newRow("RAR4, in a CMT block") << "service" << text << text << QStringList();
    QTest::newRow("longer than a ZIP holds")
        << "service" << longText << longText.left(65534)
        << QStringList{QStringLiteral("archive comment cut to the ZIP limit of 65535 bytes")};
    if (!QFile::exists(TestSupport::corpusDir() + QStringLiteral("/rarfile/rar5-blake.rar")))
        return; // the corpus rows are left out without it
    QTest::newRow("RAR5") << "rarfile/rar5-blake.rar" << QByteArray() << QByteArray("RAR5 archive - blake\n")
                          << QStringList();
    QTest::newRow("RAR 1.5, compressed") << "rarfile/rar15-comment-lock.rar" << QByteArray() << QByteArray()
                                         << QStringList{QStringLiteral("comment not kept")};
    QTest::newRow("RAR 3.x") << "rarfile/rar3-comment-plain.rar" << QByteArray() << QByteArray()
                             << QStringList{QStringLiteral("comment not kept")};
}

void TestCliStreamed::archiveComments()
{
    QFETCH(QString, archive);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, comment);
    QFETCH(QStringList, notes);

    QTemporaryDir dir;
    QString source = TestSupport::corpusDir() + QLatin1Char('/') + archive;
    if (!archive.contains(QLatin1Char('/'))) {
        rarfixture::Options o{.format = rarfixture::Format::Rar4, .comment = written};
        o.commentIn =
            archive == QLatin1String("main") ? rarfixture::CommentIn::MainHeader : rarfixture::CommentIn::ServiceBlock;
        const QStringList files = rarfixture::writeRar(dir.filePath(QStringLiteral("c")),
                                                       {{.name = QStringLiteral("a.txt"), .data = "a"}}, o);
        QCOMPARE(files.size(), 1);
        source = files.first();
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const CliRunner::Result r =
        CliRunner::run({QStringLiteral("--report"), QStringLiteral("-"), QStringLiteral("-o"), out, source});
    QVERIFY(r.finished);
    QCOMPARE(r.code, 0);
    const QStringList zips = namesIn(out);
    QCOMPARE(zips.size(), 1);
    QCOMPARE(zipComment(out + QLatin1Char('/') + zips.first()), comment);

    QString error;
    const QList<QJsonObject> jobs = CliRunner::readReport(r.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().value(QLatin1String("notes")).toArray(), QJsonArray::fromStringList(notes));
    const QString heading = QStringLiteral("The ZIPs of these archives could not keep everything:\n");
    if (notes.isEmpty()) {
        QVERIFY2(!r.errText().contains(heading), qPrintable(r.errText()));
    } else {
        QVERIFY2(r.errText().contains(heading + source + QStringLiteral(": ") + notes.first() + QLatin1Char('\n')),
                 qPrintable(r.errText()));
    }
}

void TestCliStreamed::noRoomNeededInTemp()
{
    // The temporary folder holds the archiver and nothing of the archive's.
    if (::geteuid() != 0)
        QSKIP("only the superuser can mount a small file system for the temporary folder");
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(temp));
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=8m,mode=0700"), QStringLiteral("tmpfs"), temp}) != 0)
        QSKIP("tmpfs cannot be mounted here");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {temp}); });
    // 40 MiB that do not compress, five times what the temporary folder can hold.
    const QString source = dir.filePath(QStringLiteral("big.tar"));
    QProcess make;
    make.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import io,os,sys,tarfile\n"
                               "with tarfile.open(sys.argv[1], 'w') as t:\n"
                               "    for i in range(4):\n"
                               "        d = os.urandom(10 << 20); m = tarfile.TarInfo('part%d' % i); m.size = len(d)\n"
                               "        t.addfile(m, io.BytesIO(d))\n"),
                source});
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const CliRunner::Result r = CliRunner::run({QStringLiteral("-o"), out, source}, {QStringLiteral("TEMP=") + temp});
    QVERIFY(r.finished);
    QCOMPARE(r.code, 0);
    int code = 0;
    const QString difference = python({QStringLiteral("compare"), source, out + QStringLiteral("/big.zip")}, &code);
    QVERIFY2(code == 0, qPrintable(difference));
}

QTEST_GUILESS_MAIN(TestCliStreamed)
#include "tst_cli_streamed.moc"
