#pragma once

#include <QString>
#include <QStringList>

class JobList;
class Prompts;

// The window's choices as the run reads them, once per job.
struct RunChoices
{
    bool oneZipPerSet = true;    // Option1; Option2 converts every volume on its own
    bool toChosenFolder = true;  // Option3: results go to outputFolder
    bool besideSource = false;   // Option4: results go beside each source
    QString outputFolder;        // Text1, as typed
};

// What the run needs from the window (or the console) it runs in.
class RunView
{
public:
    virtual ~RunView() = default;
    virtual RunChoices choices() const = 0;
    virtual void setBusyPointer(bool busy) = 0;
    virtual void setProgress(int percent, const QString& caption) = 0;
};

struct RunReport
{
    bool refused = false; // empty list or missing output folder; nothing was written
    bool stopped = false; // the application is closing; the final message was not shown
    QStringList skipped;  // "path (reason)" per job or set that was not converted
    QStringList zips;     // the ZIPs written
};

namespace ConversionRun {

inline constexpr auto kLocation = "Form1.PushButton2_Click";

// Converts rows 1..count of the job list (the count taken at the start), shows the refusals and the final
// "Done." message through prompts, and reports errors with the error report, going on after each.
RunReport run(const JobList& jobs, RunView& view, Prompts& prompts);

// The final message for a list of skipped lines.
QString finalMessage(const QStringList& skipped);

} // namespace ConversionRun
