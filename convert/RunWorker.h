#pragma once

#include "ConversionRun.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QThread;

// One run on a thread of its own, over the rows as they were when it was made. The view and the prompts
// belong to the thread that makes the worker (the window's, the console's) and are called there only: the
// run's notices reach them as queued calls, and the run waits for what needs an answer (its choices, a
// password, a message's OK) until it is answered or the run is stopped. Nothing of the run itself ever runs
// on that thread, and nothing there runs inside the run.
class RunWorker : public QObject
{
    Q_OBJECT

public:
    RunWorker(const QStringList& rows, RunView& view, Prompts& prompts, const QString& location,
              QObject* parent = nullptr);
    // Stops a run still under way and waits for its end; finished is not emitted then.
    ~RunWorker() override;

    void start();
    // The run ends within the job under way and leaves nothing of it behind; a question it waits for is left
    // unanswered. The stop is the application's (Lifetime): whoever withdraws it does so once the run ended.
    void requestStop();
    // Waits for the run's thread to end, the view answering nothing meanwhile (so only once the run is
    // stopping), and emits finished now if it was not emitted yet. Notices the view had not had yet are
    // dropped.
    void wait();
    // From start until finished.
    bool isRunning() const { return m_started && !m_ended; }

Q_SIGNALS:
    // Once, after every notice of the run has reached the view.
    void finished(const RunReport& report);

private:
    class Relay;
    void end();

    QStringList m_rows;
    QString m_location;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<QThread> m_thread;
    RunReport m_report; // written by the run's thread before it ends
    bool m_started = false;
    bool m_ended = false;
};
