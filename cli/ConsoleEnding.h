#pragma once

#include "ConsoleRunView.h"

#include <QList>
#include <QString>
#include <QStringList>

class Console;

// What the console says once the run is over: "Done." with the counts and what the run reports, or on a
// stop what became of every row; and the exit status that goes with it.
namespace ConsoleEnding {

struct Summary
{
    QStringList converted;    // "path -> zip"
    QStringList notConverted; // "path (reason)"
    bool failed = false;      // a row was skipped or a source could not go to the trash
    // Jobs, a set once: ZIPs written (or that a dry run would write), found already there, and not converted.
    int zipsMade = 0;
    int zipsFound = 0;
    int skipped = 0;
    int laterVolumes = 0;         // later volumes left to their set's first volume in this run
    int trashed = 0;              // source files moved to the trash
    qint64 excluded = 0;          // entries --exclude left out of the ZIPs
    bool passwordTooLong = false; // a row was skipped because its ZIP could not keep the password
};

// Counts the rows: a set's rows once, as one job.
Summary summarize(const QList<ConsoleRow>& rows);

// "3 converted, 1 already converted, 1 skipped."
QString countsLine(const Summary& summary, bool dryRun);

// What the run did beyond the counts: sources moved to the trash, entries left out, where the ZIPs went.
struct Afterword
{
    bool dryRun = false;
    bool trashSources = false;
    bool excluding = false;
    QString outputFolder; // with -o: the folder, as given
};

// The console's final message, from the run's report and the console's rows (which hold the rows it skipped
// itself), on standard output; only the skipped ones, on standard error, when quiet. failed: something the
// rows do not show failed (an empty folder, the report). Returns the exit status.
int done(Console& console, const RunReport& report, const QList<ConsoleRow>& rows, const Afterword& afterword,
         bool quiet, bool failed);

// A stopped run says on standard error what became of every row. signalNumber: the signal that stopped it,
// 0 when standard output was closed. Returns the exit status.
int stopped(Console& console, const QList<ConsoleRow>& rows, int signalNumber);

} // namespace ConsoleEnding
