#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a stop request. The handler records the first signal, sets
// Lifetime's stop flag at once (workers see it on their next check) and writes the signal's number into a
// socket pair: a socket notifier brings it to the event loop, and waitFor() wakes on it wherever the
// program blocks, whichever thread the signal landed on. Unix only; elsewhere install() does nothing.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override; // the signals get their default actions back

    // False when the socket pair or a handler cannot be set up.
    bool install();

    // The first signal received; 0 while none has come.
    int received() const;

    // "SIGINT", "SIGTERM", "SIGHUP"; the number for others.
    static QString name(int signalNumber);

    enum class Direction { Read, Write };
    enum class Wait { Ready, TimedOut, Stopped, Failed };
    // Waits until fd can be read or written without blocking, until timeoutMs passed (-1: no limit) or until
    // the run is to stop (a signal, or Lifetime::requestStop). A negative fd waits for the stop or the time
    // alone. Failed leaves errno set.
    static Wait waitFor(int fd, Direction direction, int timeoutMs = -1);

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
    bool m_announced = false;
    bool m_installed = false;
};
