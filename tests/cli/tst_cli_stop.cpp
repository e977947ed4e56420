// Stopping ferrowick-convert: SIGINT, SIGTERM and SIGHUP while the archiver packs a large archive, and a
// standard output that is closed under it. Real processes and real signals.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace RunFixtures;

namespace {

// Everything in a folder, hidden entries too.
QStringList allIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The pid of a child of parent that runs the archiver on the job's data (unpacking it, or testing the ZIP
// written in-process); 0 when there is none.
// True while pid names a living archiver at work on the data (a recycled pid runs something else).
bool archiverRuns(qint64 pid)
{
    const QByteArray command = TestSupport::commandLine(pid).value(1);
    return command == "x" || command == "t";
}

qint64 packingChild(qint64 parent)
{
    for (const qint64 pid : TestSupport::childrenOf(parent)) {
        if (archiverRuns(pid))
            return pid;
    }
    return 0;
}

} // namespace

class TestCliStop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stopSignals_data();
    void stopSignals();
    void closedOutput_data();
    void closedOutput();

private:
    QTemporaryDir m_temp;
    QString m_small1;
    QString m_small2;
    QString m_big;
    QList<rarfixture::Entry> m_entries;
};

void TestCliStop::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    m_entries = sampleEntries(QStringLiteral("stop"));
    m_small1 = rarfixture::writeRar(m_temp.filePath(QStringLiteral("small1")), m_entries).value(0);
    m_small2 = rarfixture::writeRar(m_temp.filePath(QStringLiteral("small2")), m_entries).value(0);
    // Packing some tens of megabytes that do not compress keeps the archiver busy long enough to be
    // caught at it.
    rarfixture::Entry large;
    large.name = QStringLiteral("noise.bin");
    large.data = TestSupport::noise(64 << 20, 20261212);
    m_big = rarfixture::writeRar(m_temp.filePath(QStringLiteral("big")), {large}).value(0);
    QVERIFY(!m_small1.isEmpty() && !m_small2.isEmpty() && !m_big.isEmpty());
}

void TestCliStop::stopSignals_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
}

void TestCliStop::stopSignals()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QTemporaryDir out;
    QTemporaryDir temp;
    QProcess p;
    CliRunner::prepare(p, temp.path());
    p.start(CliRunner::program(), {QStringLiteral("-o"), out.path(), m_small1, m_big, m_small2});
    QVERIFY(p.waitForStarted());

    // The signal comes while the archiver works on the large archive, in the middle of the second job.
    QByteArray output;
    qint64 child = 0;
    const auto packingBig = [&] {
        output += p.readAllStandardOutput();
        if (!output.contains("Processing: " + QFile::encodeName(m_big) + "\n"))
            return false;
        // Working on it: reading, unpacking, writing or testing the large archive takes long enough.
        child = packingChild(p.processId());
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(packingBig() || p.state() == QProcess::NotRunning, 60000);
    QVERIFY2(p.state() != QProcess::NotRunning, "the converter ended before it reached the large archive");
    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    QVERIFY(p.waitForFinished(60000));

    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 128 + signalNumber, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(err)));
    QCOMPARE(err, QStringLiteral("ferrowick-convert: stopped by %1; 1 of 3 converted.\n"
                                 "Converted:\n%2 -> %3/small1.zip\n"
                                 "Not converted:\n%4 (stopped)\n%5 (stopped)\n")
                      .arg(name, m_small1, out.path(), m_big, m_small2));
    QCOMPARE(QString::fromUtf8(output + p.readAllStandardOutput()),
             QStringLiteral("Processing: %1\nProcessing: %2\n").arg(m_small1, m_big));
    // Nothing left behind: no unfinished ZIP or pending folder, no work folder, no archiver.
    QCOMPARE(allIn(out.path()), QStringList{QStringLiteral("small1.zip")});
    QCOMPARE(zipContents(out.filePath(QStringLiteral("small1.zip"))), expectedContents(m_entries));
    QCOMPARE(allIn(temp.path()), QStringList());
    QVERIFY(child == 0 || !archiverRuns(child));
}

void TestCliStop::closedOutput_data()
{
    QTest::addColumn<bool>("throughHead");
    QTest::newRow("read end closed before the first line") << false;
    QTest::newRow("| head -n1") << true;
}

void TestCliStop::closedOutput()
{
    QFETCH(bool, throughHead);
    QTemporaryDir out;
    QTemporaryDir temp;
    QProcess p;
    CliRunner::prepare(p, temp.path());
    const QStringList args{QStringLiteral("-o"), out.path(), m_small1, m_small2, m_big};
    int pipeEnds[2] = {-1, -1};
    if (throughHead) {
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"), QStringLiteral(R"("$@" | head -n1; exit "${PIPESTATUS[0]}")"),
                            QStringLiteral("bash"), CliRunner::program()} +
                    args);
    } else {
        // A pipe whose reader is already gone becomes the converter's standard output.
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        ::close(pipeEnds[0]);
        const int writeEnd = pipeEnds[1];
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        p.start(CliRunner::program(), args);
    }
    QVERIFY(p.waitForFinished(60000));
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);

    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 141, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(err)));
    QVERIFY2(err.startsWith(QStringLiteral("ferrowick-convert: standard output was closed (")), qPrintable(err));
    if (throughHead) {
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("Processing: %1\n").arg(m_small1));
    } else {
        QVERIFY2(err.endsWith(QStringLiteral("; stopped; 0 of 3 converted.\nNot converted:\n%1 (stopped)\n%2 "
                                             "(stopped)\n%3 (stopped)\n")
                                  .arg(m_small1, m_small2, m_big)),
                 qPrintable(err));
    }
    // What was converted is said so, and is whole; nothing else is left.
    for (const QString& name : allIn(out.path())) {
        QVERIFY2(name.endsWith(QLatin1String(".zip")), qPrintable(name));
        QVERIFY2(err.contains(QStringLiteral(" -> %1/%2\n").arg(out.path(), name)), qPrintable(err));
    }
    QCOMPARE(allIn(temp.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestCliStop)
#include "tst_cli_stop.moc"
