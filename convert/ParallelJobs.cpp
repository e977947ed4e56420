#include "ParallelJobs.h"

#include "Prompts.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <memory>

// Passes a worker's prompts to the calling thread and waits for the answer there: the prompts belong to
// that thread.
class ParallelJobs::WorkerPrompts : public Prompts
{
public:
    WorkerPrompts(Prompts& target, ParallelJobs& jobs) : m_target(target), m_jobs(jobs) {}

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
    void call(const std::function<void()>& body) { m_jobs.ask(body); }

    Prompts& m_target;
    ParallelJobs& m_jobs;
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
    // Workers may still have questions, which are asked here until they are done.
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
        const std::lock_guard lock(m_mutex);
        m_results.insert(ticket, result);
        m_seconds.insert(ticket, double(timer.elapsed()) / 1000);
        return ticket;
    }
    waitUntil([this] { return m_busy.contains(false); });
    const std::lock_guard lock(m_mutex);
    const int slot = int(m_busy.indexOf(false));
    const int ticket = m_nextTicket++;
    m_busy[slot] = true;
    ++m_running;
    QObject* worker = m_workers.at(slot);
    QMetaObject::invokeMethod(
        worker,
        [this, slot, ticket, work = std::move(work)] {
            WorkerPrompts prompts(m_prompts, *this);
            QElapsedTimer timer;
            timer.start();
            const Convert::Result result = work(prompts);
            const double seconds = double(timer.elapsed()) / 1000;
            {
                const std::lock_guard lock(m_mutex);
                m_busy[slot] = false;
                --m_running;
                m_results.insert(ticket, result);
                m_seconds.insert(ticket, seconds);
            }
            m_changed.notify_all();
        },
        Qt::QueuedConnection);
    return ticket;
}

void ParallelJobs::waitForAll()
{
    waitUntil([this] { return m_running == 0; });
}

bool ParallelJobs::hasEnded(int ticket) const
{
    const std::lock_guard lock(m_mutex);
    return m_results.contains(ticket);
}

Convert::Result ParallelJobs::result(int ticket) const
{
    const std::lock_guard lock(m_mutex);
    return m_results.value(ticket);
}

double ParallelJobs::seconds(int ticket) const
{
    const std::lock_guard lock(m_mutex);
    return m_seconds.value(ticket, -1);
}

void ParallelJobs::waitUntil(const std::function<bool()>& ready)
{
    // A stop needs no wake-up here: the workers see it themselves and end their jobs early.
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_questions.empty()) {
            const std::function<void()> question = std::move(m_questions.front());
            m_questions.pop_front();
            lock.unlock();
            question();
            lock.lock();
        }
        if (ready())
            return;
        m_changed.wait(lock);
    }
}

void ParallelJobs::ask(const std::function<void()>& body)
{
    bool answered = false;
    std::unique_lock lock(m_mutex);
    m_questions.push_back([&] {
        body();
        {
            const std::lock_guard answeredLock(m_mutex);
            answered = true;
        }
        m_changed.notify_all();
    });
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return answered; });
}
