#pragma once

#include <QByteArray>

// Reads the archiver's progress stream ("-bsp2": each state written over the last with backspaces or
// carriage returns, "  31% 22412 - folder/name") as it arrives, in pieces cut anywhere.
class ArchiverProgress
{
public:
    // Takes the next piece; true when the percentage moved.
    bool feed(const QByteArray& bytes);
    // The highest percentage of the work itself (not of opening the archive) seen so far; 0 at first.
    int percent() const { return m_percent; }

private:
    bool state(QByteArrayView text);

    QByteArray m_partial; // a state not yet ended
    int m_percent = 0;
};
