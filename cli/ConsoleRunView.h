#pragma once

#include "ConsoleProgress.h"
#include "ConversionRun.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>

class Console;

// Where the error report places the console's run: the same procedure as the window's, so that a report
// reads alike from both.
inline constexpr auto kRunLocation = "Form1.PushButton2_Click";

// One row of the console's job list: a path the run converts, or one the console skipped itself (a name
// that is not UTF-8, a FIFO, ...). outcome.row is the console's row number, outcome.path the raw name.
struct ConsoleRow
{
    JobOutcome outcome;
    int runRow = 0; // row in the run's job list; 0 when the console skipped it itself
    bool ended = false;
    bool nothingLost = false; // skipped with nothing to convert ("already a ZIP"): no failure
    // The row's folder below the folder argument that found it ("sub/deeper"); empty for a file argument.
    // With -o the ZIP goes as deep below the output folder.
    QString subfolder;
};

struct ConsoleOptions
{
    RunChoices choices;
    bool quiet = false;   // errors only
    bool verbose = false; // one line per row as it ends
};

// Shows the run on a console: "Processing: NAME" per job, a progress bar on standard error when it is a
// terminal, with --verbose one line per row as it ends, and why a source the run was asked to trash stayed.
class ConsoleRunView : public RunView
{
public:
    ConsoleRunView(ConsoleOptions options, QList<ConsoleRow>& rows, Console& console);

    RunChoices choices() const override { return m_options.choices; }
    QString outputFolderOf(int runRow) const override;
    void setBusyPointer(bool) override {}
    void setProgress(int percent, const QString& caption) override;
    void jobStarted(int runRow, const QString& jobPath, const QString& caption) override;
    void jobProgress(int runRow, double part) override;
    void jobEnded(const JobOutcome& outcome) override;
    // The console says its ending itself, once the report is written.
    bool showFinalMessage(const RunReport&) override { return true; }

    // The one verbose line for a row that has ended.
    static QString endLine(const ConsoleRow& row);

    // Ends a row the console skipped itself (no run row).
    void skippedByConsole(ConsoleRow& row);

private:
    void sayTrashFailures(const TrashedSources& trash);
    void fillMeasures(JobOutcome& outcome) const;
    void showBar();

    ConsoleOptions m_options;
    QList<ConsoleRow>& m_rows;
    Console& m_console;
    QList<int> m_rowOfRunRow;       // run row - 1 -> index in m_rows
    QElapsedTimer m_jobTimer;       // since the current job started
    QElapsedTimer m_runTimer;       // since the view was made, for the bar's rate
    ConsoleProgress m_progress;
    QSet<QString> m_setsShown;      // sets whose verbose line was printed, by their volumes
    QSet<QString> m_unusableTrash; // trash folders already reported
};
