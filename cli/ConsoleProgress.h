#pragma once

#include <QHash>
#include <QString>

// The console's progress line: the run's share weighted by the bytes of the sources (a 120 MB archive
// takes as much of the bar as it takes of the time, a 0.6 MB one next to nothing), with the name of the
// job under way, the rate and the time left. Times come from the caller, in milliseconds since any start.
class ConsoleProgress
{
public:
    // Every row of the run with the size of its source, before the run starts.
    void addRow(int row, const QString& name, qint64 bytes);
    // A row's job has streamed part (0 to 1) of its source.
    void moved(int row, double part, qint64 nowMs);
    // A row has ended, whatever became of it: its whole weight counts as done.
    void ended(int row, qint64 nowMs);

    int percent() const;
    // "[#####-------------------------]  17% big.rar  42.0 MB/s  0:12 left", cut to width columns.
    QString line(int width, qint64 nowMs) const;

private:
    struct Row
    {
        QString name;
        qint64 bytes = 0;
        double part = 0;
        bool ended = false;
    };
    double doneBytes() const;

    QHash<int, Row> m_rows;
    qint64 m_total = 0;
    int m_current = 0;     // the row whose name the line shows: the last one to start moving
    qint64 m_startMs = -1; // when the first row moved
};
