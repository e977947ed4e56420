#include "RunWorker.h"

#include "Lifetime.h"
#include "Prompts.h"
#include "StringJobList.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// How often a wait for an answer looks at the stop, which a signal handler may set without waking anyone.
constexpr std::chrono::milliseconds kStopCheck{50};

// What the run's thread and the view's thread share while one waits for the other.
struct Waits
{
    std::mutex mutex;
    std::condition_variable answered;
};

} // namespace

// The view and the prompts as the run sees them, on the run's thread: every call goes to the view's thread.
class RunWorker::Relay : public RunView, public Prompts
{
public:
    Relay(RunWorker& worker, RunView& view, Prompts& prompts) : m_worker(worker), m_view(view), m_prompts(prompts) {}

    void wake() { m_waits->answered.notify_all(); }

    // RunView
    RunChoices choices() const override
    {
        RunView& view = m_view;
        const RunChoices known = m_choices;
        m_choices = answer<RunChoices>([&view] { return view.choices(); }, known);
        return m_choices;
    }
    QString outputFolderOf(int row) const override
    {
        RunView& view = m_view;
        return answer<QString>([&view, row] { return view.outputFolderOf(row); }, m_choices.outputFolder);
    }
    void setBusyPointer(bool busy) override
    {
        notice([&view = m_view, busy] { view.setBusyPointer(busy); });
    }
    void setProgress(int percent, const QString& caption) override
    {
        notice([&view = m_view, percent, caption] { view.setProgress(percent, caption); });
    }
    void jobStarted(int row, const QString& jobPath, const QString& caption) override
    {
        notice([&view = m_view, row, jobPath, caption] { view.jobStarted(row, jobPath, caption); });
    }
    void jobProgress(int row, double part) override
    {
        notice([&view = m_view, row, part] { view.jobProgress(row, part); });
    }
    void jobEnded(const JobOutcome& outcome) override
    {
        notice([&view = m_view, outcome] { view.jobEnded(outcome); });
    }
    void runEnded(const RunReport& report) override
    {
        notice([&view = m_view, report] { view.runEnded(report); });
    }
    bool showFinalMessage(const RunReport& report) override
    {
        return answer<bool>([&view = m_view, report] { return view.showFinalMessage(report); }, true);
    }

    // Prompts: what a stop leaves unanswered is answered as by nobody there.
    void message(const QString& text) override
    {
        answer<bool>(
            [&prompts = m_prompts, text] {
                prompts.message(text);
                return true;
            },
            false);
    }
    bool messageWithAction(const QString& text, const QString& action) override
    {
        return answer<bool>([&prompts = m_prompts, text, action] { return prompts.messageWithAction(text, action); },
                            false);
    }
    bool question(const QString& text) override
    {
        return answer<bool>([&prompts = m_prompts, text] { return prompts.question(text); }, false);
    }
    void errorReport(const QString& text) override
    {
        answer<bool>(
            [&prompts = m_prompts, text] {
                prompts.errorReport(text);
                return true;
            },
            false);
    }
    void trappedError(const TrappedError& error) override
    {
        answer<bool>(
            [&prompts = m_prompts, error] {
                prompts.trappedError(error);
                return true;
            },
            false);
    }
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override
    {
        return answer<QString>(
            [&prompts = m_prompts, prompt, title, defaultText] { return prompts.inputBox(prompt, title, defaultText); },
            {});
    }
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override
    {
        return answer<QStringList>([&prompts = m_prompts, title, filterName,
                                    patterns] { return prompts.openFiles(title, filterName, patterns); },
                                   {});
    }
    QStringList openFilesFiltered(const QString& title, const QList<FileFilter>& filters) override
    {
        return answer<QStringList>(
            [&prompts = m_prompts, title, filters] { return prompts.openFilesFiltered(title, filters); }, {});
    }
    QString pickFolder(const QString& title, const QString& startFolder) override
    {
        return answer<QString>(
            [&prompts = m_prompts, title, startFolder] { return prompts.pickFolder(title, startFolder); }, {});
    }
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override
    {
        return answer<PasswordAnswer>(
            [&prompts = m_prompts, archiveName, wrongBefore] { return prompts.password(archiveName, wrongBefore); },
            {});
    }

private:
    // Runs call on the view's thread after what was posted before it; dropped once the run has ended there
    // (a window that waited for its run does not hear of it afterwards).
    void notice(std::function<void()> call) const
    {
        RunWorker* worker = &m_worker;
        QMetaObject::invokeMethod(
            worker,
            [worker, call = std::move(call)] {
                if (!worker->m_ended)
                    call();
            },
            Qt::QueuedConnection);
    }

    // Runs body on the view's thread and waits for what it returns; a stop ends the wait with ifStopped, and
    // a body not begun by then is never run. The body holds copies: the caller may be gone when it runs.
    template <typename T> T answer(std::function<T()> body, T ifStopped) const
    {
        struct Asked
        {
            std::optional<T> answer;
            bool abandoned = false;
        };
        const auto asked = std::make_shared<Asked>();
        const std::shared_ptr<Waits> waits = m_waits;
        notice([asked, waits, body = std::move(body)] {
            {
                const std::lock_guard lock(waits->mutex);
                if (asked->abandoned)
                    return;
            }
            T value = body();
            {
                const std::lock_guard lock(waits->mutex);
                asked->answer = std::move(value);
            }
            waits->answered.notify_all();
        });
        std::unique_lock lock(waits->mutex);
        while (!asked->answer) {
            if (Lifetime::stopRequested()) {
                asked->abandoned = true;
                return ifStopped;
            }
            waits->answered.wait_for(lock, kStopCheck);
        }
        return std::move(*asked->answer);
    }

    RunWorker& m_worker;
    RunView& m_view;
    Prompts& m_prompts;
    const std::shared_ptr<Waits> m_waits = std::make_shared<Waits>();
    mutable RunChoices m_choices; // the last the view gave, for a run that stops while it asks again
};

RunWorker::RunWorker(const QStringList& rows, RunView& view, Prompts& prompts, const QString& location, QObject* parent)
    : QObject(parent), m_rows(rows), m_location(location), m_relay(std::make_unique<Relay>(*this, view, prompts))
{
}

RunWorker::~RunWorker()
{
    if (!m_thread)
        return;
    if (!m_thread->isFinished())
        requestStop();
    m_ended = true;
    m_thread->wait();
}

void RunWorker::start()
{
    if (m_started)
        return;
    m_started = true;
    m_thread.reset(QThread::create([this] {
        const StringJobList jobs(m_rows);
        m_report = ConversionRun::run(jobs, *m_relay, *m_relay, m_location);
    }));
    // Queued: it reaches this thread after every notice the run posted.
    connect(m_thread.get(), &QThread::finished, this, &RunWorker::end, Qt::QueuedConnection);
    m_thread->start();
    // A thread the system refused (a task limit reached) is neither running nor finished: the run cannot go.
    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        m_thread.reset();
        m_report.refused = true;
        QMetaObject::invokeMethod(this, &RunWorker::end, Qt::QueuedConnection);
    }
}

void RunWorker::requestStop()
{
    Lifetime::requestStop();
    m_relay->wake();
}

void RunWorker::wait()
{
    if (m_thread)
        m_thread->wait();
    end();
}

void RunWorker::end()
{
    if (!m_started || m_ended)
        return;
    if (m_thread)
        m_thread->wait();
    m_ended = true;
    emit finished(m_report);
}
