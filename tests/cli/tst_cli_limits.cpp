// ferrowick-convert at the limits of the system: a full file system, no inodes left, a file-size limit. Each
// job that meets one is skipped with the system's own words, leaves nothing behind, and the run goes on.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace RunFixtures;

namespace {

QStringList allIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool mountTmpfs(const QString& folder, const QString& options)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                          QStringLiteral("tmpfs"), folder});
    return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

void unmount(const QString& folder)
{
    QProcess::execute(QStringLiteral("umount"), {folder});
}

} // namespace

class TestCliLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void limits_data();
    void limits();

private:
    QTemporaryDir m_src;
    QString m_big;
    QString m_small;
};

void TestCliLimits::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    // Larger than the archiver itself, which every run writes into its temporary folder first.
    const QList<rarfixture::Entry> big{
        rarfixture::Entry{QStringLiteral("pages.bin"), rarfixture::Entry::File, TestSupport::noise(6 << 20, 7), {}}};
    m_big = rarfixture::writeRar(m_src.filePath(QStringLiteral("big")), big).value(0);
    m_small = rarfixture::writeRar(m_src.filePath(QStringLiteral("small")), sampleEntries(QStringLiteral("small"))).value(0);
    QVERIFY(!m_big.isEmpty() && !m_small.isEmpty());
}

void TestCliLimits::limits_data()
{
    // tmpfs: the folder that gets a small file system of its own ("out" or "temp") and its options; ulimit:
    // the file-size limit in KiB (0: none).
    QTest::addColumn<QString>("tmpfs");
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("ulimit");
    QTest::addColumn<QString>("bigReason");  // empty: the big archive converts
    QTest::addColumn<QString>("runError");   // what the run itself says on standard error, if anything
    QTest::addColumn<bool>("smallConverts");

    QTest::newRow("file-size limit") << "" << "" << 5000 << "cannot write the ZIP: File too large" << "" << true;
    QTest::newRow("full output folder") << "out" << "size=1m" << 0 << "cannot write the ZIP: No space left on device"
                                        << "" << true;
    // Nothing of the archive goes there: a temporary folder with room for the archiver alone is enough.
    QTest::newRow("full temporary folder") << "temp" << "size=5m" << 0 << "" << "" << true;
    QTest::newRow("temporary folder without inodes")
        << "temp" << "nr_inodes=2" << 0 << "cannot create the work folder"
        << "ferrowick-convert: No space left on device while creating the work folder.\n" << false;
    QTest::newRow("no room for the archiver")
        << "temp" << "size=2m" << 0 << "cannot create the work folder"
        << "ferrowick-convert: No space left on device while writing the archiver into the work folder.\n" << false;
}

void TestCliLimits::limits()
{
    QFETCH(QString, tmpfs);
    QFETCH(QString, options);
    QFETCH(int, ulimit);
    QFETCH(QString, bigReason);
    QFETCH(QString, runError);
    QFETCH(bool, smallConverts);
    QTemporaryDir base;
    const QString out = base.filePath(QStringLiteral("out"));
    const QString temp = base.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(temp));
    const QString mounted = tmpfs.isEmpty() ? QString() : base.filePath(tmpfs);
    if (!mounted.isEmpty()) {
        if (::geteuid() != 0)
            QSKIP("only the superuser can mount a small file system for this case");
        if (!mountTmpfs(mounted, options + QStringLiteral(",mode=0700")))
            QSKIP("tmpfs cannot be mounted here");
    }
    const auto unmountLater = qScopeGuard([&] {
        if (!mounted.isEmpty())
            unmount(mounted);
    });

    // Through bash, which sets the limit for the converter alone.
    QProcess p;
    CliRunner::prepare(p, temp);
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("[ \"$1\" = 0 ] || ulimit -f \"$1\"; shift; exec \"$@\""),
             QStringLiteral("bash"), QString::number(ulimit), CliRunner::program(), QStringLiteral("-o"), out, m_big,
             m_small});
    QVERIFY(p.waitForFinished(120000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    // Never ended by the kernel's SIGXFSZ: the run ends itself and says what became of each job.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), bigReason.isEmpty() ? 0 : 1);
    if (!bigReason.isEmpty())
        QVERIFY2(output.contains(QStringLiteral("The following files were skipped:\n") + m_big + QStringLiteral(" (") +
                                 bigReason + QStringLiteral(")\n")),
                 qPrintable(output + errors));
    QCOMPARE(errors, runError);
    QStringList zips;
    if (bigReason.isEmpty())
        zips.append(QStringLiteral("big.zip"));
    if (smallConverts)
        zips.append(QStringLiteral("small.zip"));
    QCOMPARE(allIn(out), zips);
    if (smallConverts)
        QCOMPARE(zipContents(out + QStringLiteral("/small.zip")), expectedContents(sampleEntries(QStringLiteral("small"))));
    QCOMPARE(allIn(temp), QStringList());
}

QTEST_GUILESS_MAIN(TestCliLimits)
#include "tst_cli_limits.moc"
