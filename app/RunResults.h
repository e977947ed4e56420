#pragma once

#include <QString>
#include <QStringList>

struct JobOutcome;
struct RunReport;

// What the window says of a run: a text per row of the job list, and the counts of the final message and the
// desktop notification, which count the same way.
namespace RunResults {

inline constexpr auto kWaiting = "Waiting";
inline constexpr auto kNotConverted = "Not converted (stopped)";
inline constexpr auto kStopped = "Stopped. The files the run had not reached were not converted.";

// "Converting (40%)": the part of the row's own work done.
QString converting(int percent);
// "Converted: a.zip", "Already converted: a.zip", "Skipped: REASON" (the reason as the final message gives
// it), with the entries left out and the notes where there are some.
QString rowText(const JobOutcome& outcome);

struct Counts
{
    int converted = 0; // ZIPs written (a set's one ZIP counts once)
    int alreadyConverted = 0;
    int skipped = 0;    // jobs or sets not converted; a later volume left to its set is none of them
    int notReached = 0; // rows a stopped run did not reach
};

// The skipped lines of the report ("path (reason)"), without those of later volumes left to their set.
QStringList skippedLines(const RunReport& report);
// rows: how many rows the run started with.
Counts count(const RunReport& report, int rows);
// "Converted: 2. Already converted: 1. Skipped: 1." and, when a stop left some, "Not converted: 3."
QString countsLine(const Counts& counts);

// The window's final message, from the run's report alone: "Done." (or kStopped), the counts, then what the
// run reports.
QString endMessage(const RunReport& report, int rows, bool stopped);

} // namespace RunResults
