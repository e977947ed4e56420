#include "Lifetime.h"
#include "RunFixtures.h"
#include "RunWorker.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace RunFixtures;
using rarfixture::Entry;

namespace {

// A window stand-in that also notes every call that did not come on the thread that made the worker.
class ThreadCheckingView : public FakeRunView
{
public:
    RunChoices choices() const override
    {
        check("choices");
        return FakeRunView::choices();
    }
    void setProgress(int percent, const QString& caption) override
    {
        check("setProgress");
        FakeRunView::setProgress(percent, caption);
    }
    void jobEnded(const JobOutcome& outcome) override
    {
        check("jobEnded");
        ended.append(outcome.row);
    }

    QList<int> ended;
    mutable QStringList offThread;

private:
    void check(const char* call) const
    {
        if (QThread::currentThread() != qApp->thread())
            offThread.append(QString::fromLatin1(call));
    }
};

class ThreadCheckingPrompts : public ScriptedPrompts
{
public:
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override
    {
        if (QThread::currentThread() != qApp->thread())
            offThread.append(QStringLiteral("password"));
        return ScriptedPrompts::password(archiveName, wrongBefore);
    }

    QStringList offThread;
};

} // namespace

// The run on a thread of its own, with no window: the view and the prompts are answered on this thread while
// the run goes, and a stop reaches it there.
class TestRunWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void convertsWhileThisThreadGoesOn();
    void stopPartWayLeavesNothingBehind();
    void stopAtOnceIsNoRefusal();
    void passwordAnsweredThroughTheWorker_data();
    void passwordAnsweredThroughTheWorker();

private:
    // Starts a worker over these rows and waits for its finished signal (with the report it carries).
    RunReport runToEnd(const QStringList& rows, const std::function<void(RunWorker&)>& whileRunning = {});

    QTemporaryDir m_src;
    QTemporaryDir m_out;
    QTemporaryDir m_temp;
    ThreadCheckingPrompts m_prompts;
    ThreadCheckingView m_view;
};

void TestRunWorker::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixtures");
}

void TestRunWorker::init()
{
    Lifetime::resetForTests();
    m_prompts.reset();
    m_prompts.offThread.clear();
    m_view = ThreadCheckingView();
    m_view.current.outputFolder = m_out.path() + QLatin1Char('/');
    qputenv("TEMP", m_temp.path().toLocal8Bit());
}

void TestRunWorker::cleanup()
{
    // Whatever happened: no work root, no child process, and every call heard on this thread.
    QCOMPARE(namesIn(m_temp.path()), QStringList());
    QCOMPARE(TestSupport::childrenOf(QCoreApplication::applicationPid()), QList<qint64>());
    QCOMPARE(m_view.offThread, QStringList());
    QCOMPARE(m_prompts.offThread, QStringList());
    QVERIFY2(m_prompts.allAnswersUsed(), "an answer was scripted but not asked for");
    for (const QString& name : namesIn(m_out.path()))
        QFile::remove(m_out.filePath(name));
    Lifetime::resetForTests();
}

RunReport TestRunWorker::runToEnd(const QStringList& rows, const std::function<void(RunWorker&)>& whileRunning)
{
    RunWorker worker(rows, m_view, m_prompts, QStringLiteral("Form1.PushButton2_Click"));
    RunReport report;
    int finished = 0;
    connect(&worker, &RunWorker::finished, this, [&](const RunReport& ended) {
        report = ended;
        ++finished;
    });
    worker.start();
    if (whileRunning)
        whileRunning(worker);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(finished > 0, 240000); }();
    QCoreApplication::processEvents(); // a second finished would come now
    [&] { QCOMPARE(finished, 1); }();
    return report;
}

void TestRunWorker::convertsWhileThisThreadGoesOn()
{
    const QStringList rows =
        rarfixture::writeRar(m_src.filePath(QStringLiteral("a")), sampleEntries(QStringLiteral("a"))) +
        rarfixture::writeRar(m_src.filePath(QStringLiteral("b")), sampleEntries(QStringLiteral("b")));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(0);
    bool returnedAtOnce = false;
    const RunReport report = runToEnd(rows, [&](RunWorker& worker) { returnedAtOnce = worker.isRunning(); });
    QVERIFY(returnedAtOnce);
    QVERIFY(ticks > 0);
    QVERIFY(!report.stopped);
    QCOMPARE(namesIn(m_out.path()), (QStringList{"a.zip", "b.zip"}));
    QCOMPARE(zipContents(m_out.filePath(QStringLiteral("b.zip"))),
             expectedContents(sampleEntries(QStringLiteral("b"))));
    QCOMPARE(m_view.ended, (QList<int>{1, 2}));
    // The notices reached the view in the run's order, the final message after them.
    QCOMPARE(m_view.values.last(), 0);
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("Done.")});
}

// Stopped while the archiver works on the first row: no ZIP, no pending file, no work root, no child; the rows
// the run had not reached have no outcome (the views say "stopped" of them), and no final message shows.
void TestRunWorker::stopPartWayLeavesNothingBehind()
{
    QList<Entry> big;
    for (int i = 0; i < 2; ++i)
        big.append(Entry{QStringLiteral("part%1.bin").arg(i), Entry::File, TestSupport::noise(8 << 20, i), {}});
    const QStringList rows =
        rarfixture::writeRar(m_src.filePath(QStringLiteral("big")), big) +
        rarfixture::writeRar(m_src.filePath(QStringLiteral("next")), sampleEntries(QStringLiteral("n"))) +
        rarfixture::writeRar(m_src.filePath(QStringLiteral("last")), sampleEntries(QStringLiteral("l")));
    bool stopRequested = false;
    QTimer poll;
    const RunReport report = runToEnd(rows, [&](RunWorker& worker) {
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!stopRequested && namesIn(m_out.path()).join(QLatin1Char(' ')).contains(QLatin1String(".ferrowick-")) &&
                !TestSupport::childrenOf(QCoreApplication::applicationPid()).isEmpty()) {
                stopRequested = true;
                worker.requestStop();
            }
        });
        poll.start(1);
    });
    poll.stop();
    QVERIFY(stopRequested);
    QVERIFY(report.stopped);
    QCOMPARE(report.zips, QStringList());
    QVERIFY(report.outcomes.size() <= 1);
    QCOMPARE(m_view.ended, QList<int>());
    QCOMPARE(namesIn(m_out.path()), QStringList());
    QCOMPARE(m_prompts.messages(), QStringList());
}

// Stopped as soon as it starts, while it may still be asking for the choices: the run stopped, and refused
// nothing for choices the user never made.
void TestRunWorker::stopAtOnceIsNoRefusal()
{
    const QStringList rows =
        rarfixture::writeRar(m_src.filePath(QStringLiteral("a")), sampleEntries(QStringLiteral("a")));
    const RunReport report = runToEnd(rows, [](RunWorker& worker) { worker.requestStop(); });
    QVERIFY(report.stopped);
    QVERIFY(!report.refused);
    QCOMPARE(m_prompts.messages(), QStringList());
    QCOMPARE(namesIn(m_out.path()), QStringList());
}

void TestRunWorker::passwordAnsweredThroughTheWorker_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("on the run's thread") << 1;
    QTest::newRow("on a job thread of its own") << 2; // the question goes through the run's thread
}

// The archive's names are encrypted: the question comes to this thread, a wrong answer asks again, the right
// one opens it, and the ZIP keeps the password.
void TestRunWorker::passwordAnsweredThroughTheWorker()
{
    QFETCH(int, jobs);
    m_view.current.jobs = jobs;
    const QString data = m_src.filePath(QStringLiteral("secret.txt"));
    QFile file(data);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("what the password keeps\n");
    file.close();
    const QString locked = m_src.filePath(QStringLiteral("locked.7z"));
    QCOMPARE(
        QProcess::execute(TestSupport::archiver(),
                          {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                           QStringLiteral("-mhe=on"), QStringLiteral("-pright"), QStringLiteral("--"), locked, data}),
        0);
    m_prompts.answerPasswords({QStringLiteral("wrong"), QStringLiteral("right")});
    const RunReport report = runToEnd({locked});
    QVERIFY(!report.stopped);
    QCOMPARE(report.zips, QStringList{m_out.filePath(QStringLiteral("locked.zip"))});
    QCOMPARE(m_prompts.texts(ScriptedPrompts::Kind::Password), (QStringList{"locked.7z", "locked.7z"}));
    QCOMPARE(m_prompts.shown().at(1).extra, QStringLiteral("wrong"));
    const QString zip = m_out.filePath(QStringLiteral("locked.zip"));
    QCOMPARE(QProcess::execute(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-pright"), zip}), 0);
    QVERIFY(QProcess::execute(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-pwrong"), zip}) != 0);
}

QTEST_GUILESS_MAIN(TestRunWorker)
#include "tst_runworker.moc"
