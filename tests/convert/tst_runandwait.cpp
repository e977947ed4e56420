/*
 * Checks Shell32::RunAndWait by starting a helper program, fq-test-child, whose first argument
 * picks what it does: exit with a code, sleep, read standard input, print its arguments, its
 * folder or an environment variable, or report two process ids. The tests cover exit codes, start
 * failures with their errno, window styles, and the output, folder, environment and
 * output-callback options. They also cover how a wait behaves on this thread or on another. A stop
 * comes from Lifetime::requestStop, and init resets Lifetime before each test so a stop requested
 * in one does not end the next.
 */
#include "Lifetime.h"
#include "Shell32.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>

namespace {

// The exit code alone, for a child that runs to its end.
int RunAndWait(const QString& program, const QStringList& arguments, const Shell32::RunOptions& options = {})
{
    // Start failures and stops are checked through the full ChildResult instead.
    return Shell32::RunAndWait(program, arguments, options).exitCode;
}

} // namespace

class TestRunAndWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Lifetime::resetForTests(); }
    void exitCodePassesThrough_data();
    void exitCodePassesThrough();
    void windowStylesAllRun_data();
    void windowStylesAllRun();
    void missingProgramGivesStartFailureCode();
    void nonExecutableFailsToStart();
    void eventsRunWhileChildSleeps();
    void theWaitRunsNoEvents();
    void childReadingStdinGetsEndOfInput();
    void argumentsArePassedLiterally();
    void workingDirectoryAndEnvironmentReachChild();
    void stopWhileWaitingEndsChild();
    void stopEndsWhatTheChildStarted();
    void nestedCallsFinish();

private:
    // Resolved through TestSupport each time it is asked for.
    QString child() const { return TestSupport::helperProgram(QStringLiteral("fq-test-child")); }
};

void TestRunAndWait::exitCodePassesThrough_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("success") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("archiver warning") << 2;
    // 259 % 256 is 3, the part of the code a parent gets back.
    QTest::newRow("still-active value") << 259 % 256; // Linux exit codes are 8 bits
    QTest::newRow("break") << 255;
}

void TestRunAndWait::exitCodePassesThrough()
{
    QFETCH(int, code);
    QCOMPARE(RunAndWait(child(), {QStringLiteral("exit"), QString::number(code)}), code);
}

void TestRunAndWait::windowStylesAllRun_data()
{
    QTest::addColumn<int>("style");
    // Negative, ordinary and large values alike must still run the child and return its code 3.
    for (int style : {-1, 0, 1, 5, 6, 7, 100})
        QTest::addRow("%d", style) << style;
}

void TestRunAndWait::windowStylesAllRun()
{
    QFETCH(int, style);
    QCOMPARE(RunAndWait(child(), {QStringLiteral("exit"), QStringLiteral("3")}, {.windowStyle = style}), 3);
}

void TestRunAndWait::missingProgramGivesStartFailureCode()
{
    QElapsedTimer timer;
    timer.start();
    // A path that does not exist: the run never starts, is not marked stopped, and carries ENOENT
    // as its start error.
    const Shell32::ChildResult result = Shell32::RunAndWait(QStringLiteral("/nonexistent/7zzs"), {});
    QVERIFY(!result.started());
    QVERIFY(!result.stopped);
    QCOMPARE(result.startError, ENOENT);
}

void TestRunAndWait::nonExecutableFailsToStart()
{
    QTemporaryDir dir;
    // QFile creates the file without execute permission, so starting it must fail with EACCES.
    QFile f(dir.filePath(QStringLiteral("tool")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a program");
    f.close();
    const Shell32::ChildResult result = Shell32::RunAndWait(f.fileName(), {});
    QVERIFY(!result.started());
    QCOMPARE(result.startError, EACCES);
}

// The wait holds its own thread only: the thread that started the run goes on with its events.
void TestRunAndWait::eventsRunWhileChildSleeps()
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    qint32 code = -1;
    TestSupport::onThread([&] {
        code = RunAndWait(child(), {QStringLiteral("sleep"), QStringLiteral("600"), QStringLiteral("4")});
    });
    QCOMPARE(code, 4);
    // At 20 ms a tick, 5 ticks need about 100 ms of this thread's events during the child's sleep.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

// Nothing of the waiting thread's own events runs inside the wait: a window's handlers cannot reach into it.
void TestRunAndWait::theWaitRunsNoEvents()
{
    int ticks = 0;
    QTimer timer;
    // A zero-interval timer fires on every pass of an event loop, so even one pass inside the wait
    // would show as a tick.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    QCOMPARE(RunAndWait(child(), {QStringLiteral("sleep"), QStringLiteral("300"), QStringLiteral("4")}), 4);
    QCOMPARE(ticks, 0);
}

void TestRunAndWait::childReadingStdinGetsEndOfInput()
{
    // With no input given, the child must see end of input instead of blocking, and exit with 7.
    QCOMPARE(RunAndWait(child(), {QStringLiteral("stdin")}), 7);
}

void TestRunAndWait::argumentsArePassedLiterally()
{
    // A quoted name, a wildcard, an option, a shell substitution, a backslash and non-ASCII text.
    // Each must reach the child as one argument, unchanged, which only holds if nothing parses
    // them as a shell would.
    const QStringList args{QStringLiteral("a \"quoted\" name.rar"),
                           QStringLiteral("*.rar"),
                           QStringLiteral("-y"),
                           QStringLiteral("$(touch x)"),
                           QStringLiteral("back\\slash"),
                           QStringLiteral("ünï 名")};
    QByteArray output;
    QCOMPARE(RunAndWait(child(), QStringList{QStringLiteral("args")} + args, {.output = &output}), 0);
    // The child prints each argument on a line of its own, so the lines must equal the list.
    QCOMPARE(QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts), args);
}

void TestRunAndWait::workingDirectoryAndEnvironmentReachChild()
{
    QTemporaryDir dir;
    // canonicalPath, because the folder the child reports has links resolved and a temporary
    // folder's path may go through one.
    const QString folder = QDir(dir.path()).canonicalPath();
    QByteArray output;
    QCOMPARE(RunAndWait(child(), {QStringLiteral("cwd")}, {.output = &output, .workingDirectory = folder}), 0);
    QCOMPARE(QString::fromUtf8(output.trimmed()), folder);

    // Without options the child keeps our folder and inherits our environment.
    output.clear();
    QCOMPARE(RunAndWait(child(), {QStringLiteral("cwd")}, {.output = &output}), 0);
    QCOMPARE(QString::fromUtf8(output.trimmed()), QDir::currentPath());
    qputenv("FQ_INHERITED", "yes");
    output.clear();
    QCOMPARE(RunAndWait(child(), {QStringLiteral("env"), QStringLiteral("FQ_INHERITED")}, {.output = &output}), 0);
    QCOMPARE(output.trimmed(), QByteArray("yes"));

    // An environment given in the options replaces the inherited one. So FQ_INHERITED, removed
    // here, is gone for the child, which must then exit with 102.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("FQ_INHERITED"));
    output.clear();
    QCOMPARE(
        RunAndWait(child(), {QStringLiteral("env"), QStringLiteral("LC_ALL")}, {.output = &output, .environment = env}),
        0);
    QCOMPARE(output.trimmed(), QByteArray("C.UTF-8"));
    QCOMPARE(RunAndWait(child(), {QStringLiteral("env"), QStringLiteral("FQ_INHERITED")}, {.environment = env}), 102);
}

void TestRunAndWait::stopWhileWaitingEndsChild()
{
    // The stop is requested 100 ms in by this thread's timer, while the run waits on another
    // thread.
    QTimer::singleShot(100, [] { Lifetime::requestStop(); });
    QElapsedTimer timer;
    timer.start();
    Shell32::ChildResult result;
    TestSupport::onThread([&] { result = Shell32::RunAndWait(child(), {QStringLiteral("sleep"), QStringLiteral("20000")}); });
    QVERIFY(result.stopped);
    // Far less than the child's sleep, so the stop ended the child rather than waiting it out.
    QVERIFY(timer.elapsed() < 10000);
}

void TestRunAndWait::stopEndsWhatTheChildStarted()
{
    QByteArray output;
    // Atomic because onOutput sets it during the run while the poll timer on this thread reads it.
    std::atomic<bool> sawLine = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (sawLine)
            Lifetime::requestStop();
    });
    poll.start(10);
    Shell32::ChildResult result;
    TestSupport::onThread([&] {
        result = Shell32::RunAndWait(child(), {QStringLiteral("family"), QStringLiteral("60000")},
                                     {.onOutput = [&](const QByteArray& bytes) {
                                         output += bytes;
                                         sawLine = sawLine || output.contains('\n');
                                     }});
    });
    QVERIFY(result.stopped);
    // The child writes two process ids on one line. Both must end after the stop, and QTRY_VERIFY2
    // gives them time to go.
    const QList<QByteArray> pids = output.trimmed().split(' ');
    QCOMPARE(pids.size(), 2);
    for (const QByteArray& pid : pids)
        QTRY_VERIFY2(!TestSupport::processRuns(pid.toLongLong()), pid.constData());
}

// A wait on the run's thread and one on another thread at the same time: both end with their own codes.
void TestRunAndWait::nestedCallsFinish()
{
    qint32 inner = -100;
    // The single shot fires on this thread once its events run during onThread. So the inner run
    // waits on this thread while the outer one waits on the other, and each must get its own code.
    QTimer::singleShot(0, [&] { inner = RunAndWait(child(), {QStringLiteral("exit"), QStringLiteral("9")}); });
    qint32 outer = -100;
    TestSupport::onThread([&] {
        outer = RunAndWait(child(), {QStringLiteral("sleep"), QStringLiteral("500"), QStringLiteral("1")});
    });
    QCOMPARE(outer, 1);
    QCOMPARE(inner, 9);
}

QTEST_GUILESS_MAIN(TestRunAndWait)
#include "tst_runandwait.moc"
