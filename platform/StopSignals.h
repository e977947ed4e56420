#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a stop request (Lifetime::requestStop) on the event loop: the
// handler only writes the signal's number into a socket pair, and a socket notifier does the rest, so
// the request also arrives while a job waits for its archiver in a nested event loop. Unix only; elsewhere
// install() does nothing.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override; // the signals get their default actions back

    // False when the socket pair or a handler cannot be set up.
    bool install();

    // The first signal received; 0 while none has come.
    int received() const { return m_received; }

    // "SIGINT", "SIGTERM", "SIGHUP"; the number for others.
    static QString name(int signalNumber);

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
    bool m_installed = false;
};
