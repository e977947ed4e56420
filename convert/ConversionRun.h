#pragma once

#include <QString>
#include <QStringList>

#include "Convert.h"
#include "Trash.h"
#include "ZipWriter.h"

#include <QList>
#include <utility>

class JobList;
class Prompts;
struct JobOutcome;
struct RunReport;

// The user's choices as the run reads them, once per job.
struct RunChoices
{
    bool oneZipPerSet = true;    // else every volume is converted on its own
    bool toChosenFolder = true;  // results go to outputFolder
    bool besideSource = false;   // results go beside each source
    QString outputFolder;        // as typed
    bool cbzForCbr = false;      // the ZIP of a .cbr comic book is named .cbz (read once per run)
    // Passwords: those known before the run (tried first, in order), whether anyone can be asked for more,
    // and whether the ZIP of an encrypted archive keeps the protection (read once per run).
    QStringList knownPasswords;
    bool askPasswords = true;
    bool keepEncryption = true;
    Zip::Level compression = Zip::Level::Normal; // the window always packs at Normal (read once per run)
    QStringList exclude;         // patterns of entries left out of the ZIPs (read once per run); the window has none
    int jobs = 1;                // conversions at once (read once per run); 1 converts on the calling thread
    // Nothing is written anywhere (no ZIP, and no work root unless the archiver cannot run from memory): each
    // job ends planned, already converted or skipped.
    bool dryRun = false;
    // A converted job's sources (every volume of a set) go to the trash once its ZIP has passed its check; a
    // .cbz that was a RAR then leaves its name to its ZIP. The window never asks for it.
    bool trashSources = false;
};

// What became of a converted job's sources when the run was asked to trash them.
struct TrashedSources
{
    bool asked = false;
    QStringList moved; // in the trash now
    QStringList kept;  // could not be moved; still in place
    // Why each kept file stayed, said once: on the first row that tried it (a set's rows share their volumes).
    QList<std::pair<QString, Trash::Result>> failures;
};

// What the run needs from the window (or the console) it runs in. Called on the run's thread (a RunWorker
// passes the calls to the view's own thread); the bar's calls (setProgress, jobProgress) may come from the
// threads of its jobs, one at a time.
class RunView
{
public:
    virtual ~RunView() = default;
    virtual RunChoices choices() const = 0;
    // Where row's ZIP goes when results go to the chosen folder: that folder, or one below it that the run
    // makes when the row is about to convert.
    virtual QString outputFolderOf(int /*row*/) const { return choices().outputFolder; }
    virtual void setBusyPointer(bool busy) = 0;
    // The bar: a job's caption with the share of the run done, moving through each job as it goes; at the
    // end 0 with ConversionRun::kIdleCaption.
    virtual void setProgress(int percent, const QString& caption) = 0;
    // A row's turn has come: the file it converts (a set's first volume for any of its rows), and the caption
    // its progress will carry ("Processing: NAME").
    virtual void jobStarted(int /*row*/, const QString& /*jobPath*/, const QString& /*caption*/) {}
    // A row's job has done part (0 to 1) of its work; it never moves back.
    virtual void jobProgress(int /*row*/, double /*part*/) {}
    // A row has ended, converted or skipped; a set's rows end together.
    virtual void jobEnded(const JobOutcome&) {}
    // The run has gone through the list and the bar is idle again; the final message comes next.
    virtual void runEnded(const RunReport&) {}
    // The final message, for a view that shows it its own way from the report; false leaves
    // ConversionRun::finalMessage(report) to the run's prompts.
    virtual bool showFinalMessage(const RunReport&) { return false; }
};

// How one row of the job list ended: converted into zipPath (on its own, or as a volume of a set converted
// from its first volume), found already converted, to convert by a dry run, or skipped or stopped for reason.
struct JobOutcome
{
    int row = 0;         // 1-based position in the job list
    QString path;        // the row's text
    JobEnd end = JobEnd::Skipped;
    QString zipPath;     // when JobEnds::hasZip(end): the ZIP written, found, or that a dry run would write
    QString reason;      // when JobEnds::failed(end), with the system's own words where there are some
    int systemError = 0; // errno behind the reason, when a system call failed
    bool coveredBySet = false; // a later volume left to its set's first volume, which the run also holds
    int setRow = 0;            // the row that speaks for this row's set (its first volume's), when that is another row
    QStringList sources; // the files the conversion read (every volume of a set); empty when none was read
    qint64 entries = -1; // -1 when not known
    qint64 excluded = 0; // the source's entries the exclusions left out of the ZIP
    qint64 bytesIn = -1;
    qint64 bytesOut = -1;
    double seconds = -1; // -1 when not known
    QList<Convert::LeftOut> leftOut; // entries of the source that the ZIP cannot hold
    QStringList notes; // what the ZIP keeps only in part, or not at all ("comment not kept")
    TrashedSources trash;
};

struct RunReport
{
    bool refused = false; // empty list, missing output folder or no usable temporary folder; nothing was written
    bool stopped = false; // the application is closing; the final message was not shown
    QStringList skipped;  // "path (reason)" per job or set that was not converted
    QStringList zips;     // the ZIPs written
    QStringList alreadyConverted; // "path -> zip" per job whose ZIP was there already
    QList<JobOutcome> outcomes; // one per row that the run reached, in row order
    bool encryptedNamesShown = false; // a ZIP shows the names that its source kept encrypted
    QStringList leftOut; // "path: name (type)" per entry a converted ZIP could not hold
    QStringList notes;   // "path: note" per note of a converted ZIP
    bool keepEncryption = true; // the ZIPs of encrypted archives kept their protection
};

namespace ConversionRun {

// The bar's caption when no run is under way.
inline constexpr auto kIdleCaption = "Progress Bar";

// Converts rows 1..count of the job list (the count taken at the start), shows the refusals and the final
// "Done." message through prompts, and reports errors with the error report, the run's own steps located at
// location (the caller's "Module.Procedure"), going on after each.
RunReport run(const JobList& jobs, RunView& view, Prompts& prompts, const QString& location);

// The final message of a run that went through its list: "Done." and finalDetails(report, report.skipped).
QString finalMessage(const RunReport& report);
// What the final message says below its first line, each line after "\r\n": the ZIPs found already there,
// the skipped lines given, the entries left out of the ZIPs, the ZIPs' notes and the note on encrypted names.
QString finalDetails(const RunReport& report, const QStringList& skipped);

// The heading above the "path: note" lines, in the final message and on the console.
inline constexpr auto kNotesHeading = "The ZIPs of these archives could not keep everything:";

// Said once per run when an archive with encrypted names was converted: kNamesVisible when the ZIPs keep the
// encryption, kNamesDecrypted when they were written without it.
QString namesNote(bool keepEncryption);
inline constexpr auto kNamesVisible =
    "Note: the ZIP files keep the passwords of their encrypted archives, but the ZIP format cannot hide file "
    "names, so names that were encrypted can now be read without the password.";
inline constexpr auto kNamesDecrypted =
    "Note: the ZIP files of encrypted archives were written without encryption, so the names that were "
    "encrypted, and the contents, can now be read without the password.";

} // namespace ConversionRun
