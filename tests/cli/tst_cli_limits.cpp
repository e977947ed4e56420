// ferrowick-convert at the limits of the system: a full file system, no inodes left, a file-size limit, no
// running of programs from memory, a source it may not read. Each job that meets one is skipped with the
// system's own words, leaves nothing behind, and the run goes on.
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

// Runs the shell's setup (a file-size limit, say) and then the converter with arguments. With noMemoryExecution
// it runs in a process namespace of its own that refuses to run programs from memory (vm.memfd_noexec = 2),
// as a hardened system does, leaving the rest of the machine alone.
void startLimited(QProcess& p, const QString& setup, bool noMemoryExecution, const QStringList& arguments)
{
    QString script = setup.isEmpty() ? QString() : setup + QStringLiteral(" || exit 99; ");
    if (noMemoryExecution)
        script.prepend(QStringLiteral("echo 2 > /proc/sys/vm/memfd_noexec || exit 99; "));
    script += QStringLiteral("exec \"$@\"");
    QStringList all{QStringLiteral("-c"), script, QStringLiteral("bash"), CliRunner::program()};
    all += arguments;
    if (noMemoryExecution) {
        all.prepend(QStringLiteral("bash"));
        all = QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc")} + all;
        p.start(QStringLiteral("unshare"), all);
    } else {
        p.start(QStringLiteral("bash"), all);
    }
}

bool memoryExecutionCanBeRefused()
{
    QProcess p;
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"), QStringLiteral("bash"),
             QStringLiteral("-c"), QStringLiteral("echo 2 > /proc/sys/vm/memfd_noexec")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestCliLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void limits_data();
    void limits();
    void dryRunWithoutMemoryExecution();
    void unreadableSource();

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
    // setup: what the shell does before it starts the converter; noMemoryExecution: the converter runs where
    // programs cannot run from memory; tmpfs: the folder that gets a small file system of its own ("out" or
    // "temp") and its options.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("noMemoryExecution");
    QTest::addColumn<QString>("tmpfs");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("bigReason"); // empty: the big archive converts
    QTest::addColumn<QString>("runError");  // what the run itself says on standard error, if anything
    QTest::addColumn<bool>("smallConverts");

    QTest::newRow("file-size limit") << "ulimit -f 5000" << false << "" << "" << "cannot write the ZIP: File too large"
                                     << "" << true;
    // The archiver (3.7 MB) runs from memory: a limit below its size binds the ZIPs alone.
    QTest::newRow("file-size limit below the archiver's size")
        << "ulimit -S -f 1024" << false << "" << "" << "cannot write the ZIP: File too large" << "" << true;
    // A hard limit binds the archiver's copy in memory too: no job can run, and each says why.
    QTest::newRow("hard file-size limit below the archiver's size")
        << "ulimit -f 1024" << false << "" << "" << "cannot run the archiver: File too large"
        << "ferrowick-convert: File too large while writing the archiver into the work folder.\n" << false;
    QTest::newRow("full output folder") << "" << false << "out" << "size=1m"
                                        << "cannot write the ZIP: No space left on device" << "" << true;
    // Nothing of the archive goes there, nor the archiver: a small temporary folder is enough.
    QTest::newRow("full temporary folder") << "" << false << "temp" << "size=5m" << "" << "" << true;
    QTest::newRow("temporary folder smaller than the archiver") << "" << false << "temp" << "size=2m" << ""
                                                                << "" << true;
    QTest::newRow("temporary folder without inodes")
        << "" << false << "temp" << "nr_inodes=2" << "cannot create the work folder"
        << "ferrowick-convert: No space left on device while creating the work folder.\n" << false;
    // Where programs cannot run from memory, the archiver is written into the work folder.
    QTest::newRow("no running from memory") << "" << true << "" << "" << "" << "" << true;
    QTest::newRow("no running from memory, no room for the archiver")
        << "" << true << "temp" << "size=2m" << "cannot run the archiver: No space left on device"
        << "ferrowick-convert: No space left on device while writing the archiver into the work folder.\n" << false;
}

void TestCliLimits::limits()
{
    QFETCH(QString, setup);
    QFETCH(bool, noMemoryExecution);
    QFETCH(QString, tmpfs);
    QFETCH(QString, options);
    QFETCH(QString, bigReason);
    QFETCH(QString, runError);
    QFETCH(bool, smallConverts);
    if (noMemoryExecution && !memoryExecutionCanBeRefused())
        QSKIP("no process namespace of its own can refuse running programs from memory here");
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
    startLimited(p, setup, noMemoryExecution, {QStringLiteral("-o"), out, m_big, m_small});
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

// A dry run whose archiver cannot run from memory still plans every job, and leaves nothing behind.
void TestCliLimits::dryRunWithoutMemoryExecution()
{
    if (!memoryExecutionCanBeRefused())
        QSKIP("no process namespace of its own can refuse running programs from memory here");
    QTemporaryDir base;
    const QString out = base.filePath(QStringLiteral("out"));
    const QString temp = base.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(temp));
    QProcess p;
    CliRunner::prepare(p, temp);
    startLimited(p, {}, true, {QStringLiteral("-n"), QStringLiteral("-o"), out, m_big, m_small});
    QVERIFY(p.waitForFinished(120000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(errors, QString());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(output.contains(out + QStringLiteral("/big.zip")) && output.contains(out + QStringLiteral("/small.zip")),
             qPrintable(output));
    QCOMPARE(allIn(out), QStringList());
    QCOMPARE(allIn(temp), QStringList());
}

// A source the user may not read is skipped with the system's words for it. The superuser reads every file,
// so the converter then runs as nobody.
void TestCliLimits::unreadableSource()
{
    QTemporaryDir base;
    const QString out = base.filePath(QStringLiteral("out"));
    const QString temp = base.filePath(QStringLiteral("temp"));
    const QString src = base.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(temp) && QDir().mkpath(src));
    const QString locked = src + QStringLiteral("/locked.rar");
    const QString open = src + QStringLiteral("/open.rar");
    QVERIFY(QFile::copy(m_small, locked) && QFile::copy(m_small, open));
    QVERIFY(QFile::setPermissions(locked, {}));
    QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString& folder : {base.path(), out, temp, src})
        QVERIFY(QFile::setPermissions(folder, everyone));

    QProcess p;
    CliRunner::prepare(p, temp);
    const QStringList arguments{QStringLiteral("-o"), out, locked, open};
    if (::geteuid() == 0)
        p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                       QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                       CliRunner::program()} +
                                               arguments);
    else
        p.start(CliRunner::program(), arguments);
    QVERIFY(p.waitForFinished(120000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 127 || errors.contains(QLatin1String("setpriv:")))
        QSKIP("cannot run the converter as another user here");
    QCOMPARE(errors, QString());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(output.contains(QStringLiteral("The following files were skipped:\n") + locked +
                             QStringLiteral(" (cannot read the archive: Permission denied)\n")),
             qPrintable(output));
    QCOMPARE(allIn(out), QStringList{QStringLiteral("open.zip")});
    QCOMPARE(allIn(temp), QStringList());
}

QTEST_GUILESS_MAIN(TestCliLimits)
#include "tst_cli_limits.moc"
