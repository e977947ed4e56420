#pragma once

#include <QThread>

#include <functional>
#include <memory>

namespace Convert {

// Work that runs on a thread of its own, started at once, while the calling thread goes on; wait() joins
// it. Independent steps overlap this way; the calling thread runs no events meanwhile (the run has a thread
// of its own, so no window waits on it).
class Concurrent
{
public:
    explicit Concurrent(std::function<void()> work) : m_work(std::move(work))
    {
        m_thread.reset(QThread::create([this] { m_work(); }));
        m_thread->start();
        // A thread the system refused (a task limit reached) is neither running nor finished: the work runs
        // here instead, one step after the other.
        if (!m_thread->isRunning() && !m_thread->isFinished()) {
            m_thread.reset();
            m_work();
        }
    }
    ~Concurrent() { wait(); }

    void wait()
    {
        if (!m_thread)
            return;
        m_thread->wait();
        m_thread.reset();
    }

private:
    std::function<void()> m_work;
    std::unique_ptr<QThread> m_thread;
};

} // namespace Convert
