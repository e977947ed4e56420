#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// The console converter's two streams. Standard output can stop taking data (a closed pipe, as with
// "| head -1"); the first failed write stops the run the way a signal does (Lifetime::requestStop), and
// the rest of what the user must read goes to standard error.
class Console
{
public:
    Console(FILE* out, FILE* err, bool errIsTerminal);

    // A line of the run's messages: on standard output, or on standard error when standard output carries
    // the report or cannot be written.
    void say(const QString& line);
    // A line on standard error.
    void complain(const QString& line);
    // Bytes on standard output (the report); false when they could not be written.
    bool writeOut(const QByteArray& bytes);

    // Progress line on standard error, shown only when that is a terminal; it is cleared before any other
    // line is written.
    void showBar(const QString& line);
    void clearBar();
    bool showsBar() const { return m_errIsTerminal; }
    // The terminal's width in columns (80 when it does not say).
    int barWidth() const;

    void setOutputCarriesReport(bool carries) { m_outputCarriesReport = carries; }
    // Standard output failed: errno of the first failed write, 0 while none has.
    int outputError() const { return m_outputError; }

private:
    bool write(FILE* stream, const QByteArray& bytes);

    FILE* m_out;
    FILE* m_err;
    bool m_errIsTerminal;
    bool m_barShown = false;
    bool m_outputCarriesReport = false;
    int m_outputError = 0;
};
