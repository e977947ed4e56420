#pragma once

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace Convert {

// Work that runs on a thread of its own, started at once, while the calling thread goes on; wait() keeps
// the calling thread's events running until it is done. Heavy work goes there so that a window never
// stalls, and independent steps overlap.
class Concurrent
{
public:
    explicit Concurrent(std::function<void()> work) : m_work(std::move(work))
    {
        m_thread.reset(QThread::create([this] {
            m_work();
            m_done = true;
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        }));
        m_thread->start();
        // A thread the system refused (a task limit reached) is neither running nor finished: the work runs
        // here instead, one step after the other.
        if (!m_thread->isRunning() && !m_thread->isFinished()) {
            m_thread.reset();
            m_work();
            m_done = true;
        }
    }
    ~Concurrent() { wait(); }

    void wait()
    {
        if (!m_thread)
            return;
        if (!m_done)
            m_loop.exec();
        m_thread->wait();
        m_thread.reset();
    }

private:
    std::function<void()> m_work;
    QEventLoop m_loop;
    std::atomic<bool> m_done{false};
    std::unique_ptr<QThread> m_thread;
};

inline void offThread(std::function<void()> work)
{
    Concurrent(std::move(work)).wait();
}

} // namespace Convert
