/*
 * Tests that EmbeddedArchiver::writeTo puts a program with fixed bytes into a directory, and that
 * it refuses to replace a file already there. The first test checks the returned path, the SHA-256
 * digest, the executable bit and a real run. The second plants a file under the program's name. It
 * then expects an empty result, a Failure naming that path and detail, and the planted bytes still
 * unchanged.
 */
#include "EmbeddedArchiver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestEmbeddedArchiver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesPinnedBytesAndRuns();
    void neverWritesOverAnExistingFile();
};

// Returns the lowercase hex digest, or an empty array if the file cannot be opened, so a missing
// file fails the comparison instead of the test aborting.
static QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

void TestEmbeddedArchiver::writesPinnedBytesAndRuns()
{
    QTemporaryDir dir;
    Failure failure;
    const QString program = EmbeddedArchiver::writeTo(dir.path(), failure);
    QVERIFY(!failure.failed());
    QCOMPARE(program, dir.filePath(EmbeddedArchiver::programName()));
    // Pins the exact bytes written: any change to the embedded program must change this digest
    // too.
    QCOMPARE(sha256(program), QByteArray("eab4c8d7f193e3d6d3237370bbcaa879a160a3f1dc82202207e27baeab79b6ac"));
    QVERIFY(QFileInfo(program).isExecutable());

    QProcess p;
    // The run must finish within 30 seconds, exit with 0 and print "Rar5" on standard output.
    p.start(program, {QStringLiteral("i")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("Rar5"));
}

void TestEmbeddedArchiver::neverWritesOverAnExistingFile()
{
    QTemporaryDir dir;
    QFile planted(dir.filePath(EmbeddedArchiver::programName()));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    // These bytes are read back at the end to prove writeTo left the existing file as it was.
    planted.write("#!/bin/sh\necho planted\n");
    planted.close();
    Failure failure;
    QCOMPARE(EmbeddedArchiver::writeTo(dir.path(), failure), QString());
    QVERIFY(failure.failed());
    QCOMPARE(failure.path, planted.fileName());
    QCOMPARE(failure.detail, QStringLiteral("File already exists")); // the error report's words
    QVERIFY(planted.open(QIODevice::ReadOnly));
    QCOMPARE(planted.readAll(), QByteArray("#!/bin/sh\necho planted\n"));
}

QTEST_GUILESS_MAIN(TestEmbeddedArchiver)
#include "tst_embeddedarchiver.moc"
