#include "ParallelJobs.h"

#include "Prompts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <memory>

// Passes a worker's prompts to the calling thread and waits for the answer there: dialogs and the console
// belong to that thread.
class ParallelJobs::WorkerPrompts : public Prompts
{
public:
    WorkerPrompts(Prompts& target, QObject* targetContext) : m_target(target), m_context(targetContext) {}

    void message(const QString& text) override
    {
        call([&] { m_target.message(text); });
    }
    bool question(const QString& text) override
    {
        bool answer = false;
        call([&] { answer = m_target.question(text); });
        return answer;
    }
    void errorReport(const QString& text) override
    {
        call([&] { m_target.errorReport(text); });
    }
    void trappedError(const TrappedError& error) override
    {
        call([&] { m_target.trappedError(error); });
    }
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override
    {
        QString answer;
        call([&] { answer = m_target.inputBox(prompt, title, defaultText); });
        return answer;
    }
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override
    {
        QStringList answer;
        call([&] { answer = m_target.openFiles(title, filterName, patterns); });
        return answer;
    }
    QString pickFolder(const QString& title, const QString& startFolder) override
    {
        QString answer;
        call([&] { answer = m_target.pickFolder(title, startFolder); });
        return answer;
    }
    // The terminal and the window ask on the calling thread, where the answers of every job are read in turn.
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override
    {
        PasswordAnswer answer;
        call([&] { answer = m_target.password(archiveName, wrongBefore); });
        return answer;
    }

private:
    void call(const std::function<void()>& body)
    {
        QMetaObject::invokeMethod(m_context, body, Qt::BlockingQueuedConnection);
    }

    Prompts& m_target;
    QObject* m_context;
};

int ParallelJobs::defaultCount()
{
    const int cores = QThread::idealThreadCount();
    const int packerThreads = kPackerThreads > 0 ? kPackerThreads : cores;
    return std::max(1, cores / std::max(1, packerThreads));
}

ProcessLimits::Need ParallelJobs::jobNeed()
{
    const int cores = QThread::idealThreadCount();
    const int packers = kPackerThreads > 0 ? kPackerThreads : cores;
    // At its busiest a job has its worker, three helper threads (the listing read while the archiver
    // unpacks, the ZIP's writer, the work tree's removal), the writer's packers, and two archivers with
    // their own threads. Each thread holds an event wake-up descriptor, each archiver three pipes and its
    // pid descriptor, each packer a source file; then the ZIP, the pending folder and its lock, the work tree.
    ProcessLimits::Need need;
    need.tasks = 1 + 3 + packers + 2 * (1 + cores);
    need.descriptors = (1 + 3 + packers) * 2 + 2 * 8 + 8;
    return need;
}

int ParallelJobs::affordableCount(int wanted)
{
    // What the calling thread keeps for itself: its own archiver listing volume sets, the console or window,
    // and room for a job that runs there when no worker can.
    const int cores = QThread::idealThreadCount();
    const ProcessLimits::Need reserve{64 + 2 * jobNeed().descriptors, 8 + 2 * jobNeed().tasks + cores};
    return ProcessLimits::affordable(wanted, jobNeed(), reserve);
}

ParallelJobs::ParallelJobs(int count, Prompts& prompts) : m_prompts(prompts)
{
    const int wanted = affordableCount(std::max(1, count));
    for (int i = 0; i < wanted; ++i) {
        auto thread = std::make_unique<QThread>();
        thread->start();
        // A thread the system refused (a task limit reached) is neither running nor finished; the threads
        // already running do the work.
        if (!thread->isRunning() && !thread->isFinished())
            break;
        auto* worker = new QObject;
        worker->moveToThread(thread.get());
        m_threads.append(thread.release());
        m_workers.append(worker);
        m_busy.append(false);
    }
}

ParallelJobs::~ParallelJobs()
{
    // Workers may still pass prompts here, so this thread keeps its events running until they are done.
    waitForAll();
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        QObject* worker = m_workers.at(i);
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::QueuedConnection);
        m_threads.at(i)->quit();
        m_threads.at(i)->wait();
        delete m_threads.at(i);
    }
}

int ParallelJobs::start(Work work)
{
    if (m_threads.isEmpty()) {
        // No worker could be had: the job runs here, its prompts asked directly.
        const int ticket = m_nextTicket++;
        QElapsedTimer timer;
        timer.start();
        const Convert::Result result = work(m_prompts);
        m_results.insert(ticket, result);
        m_seconds.insert(ticket, double(timer.elapsed()) / 1000);
        return ticket;
    }
    while (!m_busy.contains(false))
        waitForEnd();
    const int slot = int(m_busy.indexOf(false));
    const int ticket = m_nextTicket++;
    m_busy[slot] = true;
    ++m_running;
    QObject* worker = m_workers.at(slot);
    QMetaObject::invokeMethod(
        worker,
        [this, slot, ticket, work = std::move(work)] {
            WorkerPrompts prompts(m_prompts, this);
            QElapsedTimer timer;
            timer.start();
            const Convert::Result result = work(prompts);
            const double seconds = double(timer.elapsed()) / 1000;
            QMetaObject::invokeMethod(
                this, [this, slot, ticket, result, seconds] { ended(slot, ticket, result, seconds); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

void ParallelJobs::waitForAll()
{
    while (m_running > 0)
        waitForEnd();
}

void ParallelJobs::waitForEnd()
{
    // A stop is an event here too; the workers see it themselves and end their jobs early.
    QEventLoop loop;
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = nullptr;
}

void ParallelJobs::ended(int slot, int ticket, const Convert::Result& result, double seconds)
{
    m_busy[slot] = false;
    --m_running;
    m_results.insert(ticket, result);
    m_seconds.insert(ticket, seconds);
    if (m_waitLoop)
        m_waitLoop->quit();
}
