#pragma once

#include "Convert.h"
#include "ProcessLimits.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class Prompts;
class QThread;

// Runs conversions on worker threads, a few at once. While the calling thread waits for them it asks the
// workers' questions, so that its prompts are used on that thread alone. Each slot is one thread that lives
// as long as this object: the archiver children it starts are bound to it by their death signal, so it must
// not end while one runs.
class ParallelJobs : public QObject
{
    Q_OBJECT

public:
    // Threads one conversion's packing keeps busy; 0 means every core.
    static constexpr int kPackerThreads = 0;
    // Conversions at once when the user names none: the cores the packer leaves free, at least one.
    static int defaultCount();

    // What one conversion needs at most in descriptors and tasks (threads and processes).
    static ProcessLimits::Need jobNeed();
    // Of wanted workers, how many the process's limits leave room for (0 when not even one).
    static int affordableCount(int wanted);

    // Starts up to count workers, as many as the process's limits allow and the system grants; with none,
    // jobs run on the calling thread. prompts is used on the calling thread only; workers' questions and
    // reports are passed to it there.
    ParallelJobs(int count, Prompts& prompts);
    // Workers started.
    int count() const { return int(m_threads.size()); }
    // Waits for every job (asking their questions), then ends the threads.
    ~ParallelJobs() override;

    using Work = std::function<Convert::Result(Prompts& prompts)>;
    // Waits, asking the workers' questions, until a slot is free and starts work there. Returns the job's ticket.
    int start(Work work);
    // Waits, asking the workers' questions, until every started job has ended.
    void waitForAll();

    bool hasEnded(int ticket) const;
    Convert::Result result(int ticket) const;
    // Seconds the job ran.
    double seconds(int ticket) const;

private:
    // Waits until ready() (read under the lock) holds, asking the workers' questions meanwhile.
    void waitUntil(const std::function<bool()>& ready);
    // Runs body on the calling thread, the next time it waits, and returns once it has run.
    void ask(const std::function<void()>& body);

    class WorkerPrompts;
    Prompts& m_prompts;
    QList<QThread*> m_threads;
    QList<QObject*> m_workers; // one per thread, living in it
    QList<bool> m_busy;
    int m_nextTicket = 1;
    // Shared with the workers.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // a job ended, or a worker has a question
    QHash<int, Convert::Result> m_results;
    QHash<int, double> m_seconds;
    int m_running = 0;
    std::deque<std::function<void()>> m_questions;
};
