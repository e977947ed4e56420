#include "CommandLine.h"

#include "Arguments.h"
#include "Console.h"
#include "ConsoleEnding.h"
#include "ConsolePrompts.h"
#include "ConsoleText.h"
#include "Failure.h"
#include "FolderTree.h"
#include "FolderWalk.h"
#include "Lifetime.h"
#include "Main.h"
#include "OptionTable.h"
#include "PasswordFile.h"
#include "RawNames.h"
#include "ReportFile.h"
#include "ReportLine.h"
#include "RunWorker.h"
#include "StopSignals.h"
#include "VolumeSets.h"

#include <QEventLoop>

#include <sys/stat.h>
#include <unistd.h>

namespace CommandLine {

namespace {

QString sayPath(const QString& rawName)
{
    return ConsoleText::shown(rawName);
}

// A usage error on standard error, with the usage line when the arguments themselves were wrong.
int usageError(Console& console, const QString& error, bool showUsage)
{
    console.complain(QStringLiteral("ferrowick-convert: ") + error);
    if (showUsage)
        console.complain(usageLine() + QStringLiteral("\nTry 'ferrowick-convert --help' for more information."));
    return kUsageError;
}

// The passwords of --password-file, and whether anyone is asked for more. Empty when all is well.
QString readPasswords(const Request& request, RunChoices& choices, bool& stopped)
{
    if (!request.passwordFile.isEmpty()) {
        const PasswordFile::Read read = PasswordFile::read(request.passwordFile);
        stopped = read.stopped;
        if (stopped || !read.error.isEmpty())
            return read.error;
        choices.knownPasswords = read.passwords;
    }
    // Asked on the terminal only when nobody gave a file and someone sits at one.
    // A dry run asks nothing: it tells what it cannot know without a password.
    choices.askPasswords = request.passwordFile.isEmpty() && ::isatty(STDIN_FILENO) != 0 && !choices.dryRun;
    return {};
}

// -o's folder, made as needed and from here on clean and absolute. Empty when all is well.
QString prepareOutputFolder(RunChoices& choices)
{
    if (!choices.toChosenFolder)
        return {};
    if (RawNames::hasRawBytes(choices.outputFolder))
        return QStringLiteral("the output folder's name is not valid UTF-8: ") + sayPath(choices.outputFolder);
    struct stat info
    {
    };
    if (::stat(RawNames::encode(choices.outputFolder).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder: ") + sayPath(choices.outputFolder);
    // Made as needed, as the folders below it are; a dry run makes nothing and names what it would.
    if (!Main::IsFolder(choices.outputFolder) && !choices.dryRun) {
        const int error = FolderTree::make(VolumeSets::cleanPath(choices.outputFolder));
        if (error != 0)
            return QStringLiteral("cannot make the output folder %1: %2")
                .arg(sayPath(choices.outputFolder), systemErrorText(error));
    }
    // The run works on clean absolute paths from here on: a relative one would name other folders to the
    // archiver, which runs elsewhere, and "out", "./out/" and "../x/out" must mean one folder.
    choices.outputFolder = VolumeSets::cleanPath(choices.outputFolder);
    return {};
}

// The folders' archives and the files named, as rows; what the folders held beside them is said now, while
// the run can still be taken.
FolderWalk::Found walkPaths(const Request& request, const ConsoleOptions& options, Console& console, Prompts& prompts)
{
    FolderWalk::Found found =
        FolderWalk::collect(request.paths, {options.choices.cbzForCbr, request.allArchives}, prompts);
    for (const QString& folder : std::as_const(found.emptyFolders))
        console.complain(QStringLiteral("ferrowick-convert: no %1 found in ")
                             .arg(request.allArchives ? QStringLiteral("archives") : QStringLiteral("RAR archives")) +
                         sayPath(folder));
    if (!options.quiet) {
        for (const FolderWalk::PassedOver& passed : std::as_const(found.passedOver))
            console.complain(QStringLiteral("ferrowick-convert: ") + FolderWalk::passedOverLine(passed));
    }
    return found;
}

// Numbers the rows and gives the run those the console did not skip itself, clean and absolute; the rows keep
// the paths as they were typed, to show.
QStringList runPathsOf(QList<ConsoleRow>& rows)
{
    QStringList runPaths;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].outcome.row = int(i) + 1;
        if (rows.at(i).outcome.reason.isEmpty()) {
            runPaths.append(VolumeSets::cleanPath(rows.at(i).outcome.path));
            rows[i].runRow = int(runPaths.size());
        }
    }
    return runPaths;
}

// The run over the rows it takes; rows it did not end were stopped.
RunReport convert(const QStringList& runPaths, ConsoleRunView& view, ConsolePrompts& prompts, Console& console,
                  QList<ConsoleRow>& rows)
{
    RunReport report;
    if (!runPaths.isEmpty() && !Lifetime::stopRequested()) {
        // The run goes on a thread of its own; the view and the prompts answer it here, and a stop signal is
        // heard here too while it goes.
        RunWorker worker(runPaths, view, prompts, QString::fromLatin1(kRunLocation));
        QEventLoop waiting;
        QObject::connect(&worker, &RunWorker::finished, &waiting, [&](const RunReport& ended) {
            report = ended;
            waiting.quit();
        });
        worker.start();
        waiting.exec();
        console.clearBar();
    }
    for (ConsoleRow& row : rows) {
        if (!row.ended && row.runRow > 0) {
            row.outcome.end = JobEnd::Stopped;
            row.outcome.reason = QString::fromLatin1(Convert::Reason::kStopped);
        }
    }
    return report;
}

// One report line per row, onto standard output or into the report file; false when it could not be written.
bool writeReport(const QList<ConsoleRow>& rows, const Request& request, ReportFile& reportFile, Console& console)
{
    QByteArray lines;
    for (const ConsoleRow& row : rows)
        lines += ReportLine::of(row.outcome);
    if (request.report == QLatin1String("-")) {
        console.writeOut(lines); // a closed standard output is said with the ending
        return true;
    }
    if (request.report.isEmpty())
        return true;
    const QString error = reportFile.write(lines);
    if (error.isEmpty())
        return true;
    console.complain(QStringLiteral("ferrowick-convert: ") + error);
    return false;
}

} // namespace

int run(const QList<QByteArray>& arguments, FILE* out, FILE* err, bool errIsTerminal)
{
    Console console(out, err, errIsTerminal);
    // First, so that a stop during the folder walk is heard too.
    StopSignals stopSignals;
    stopSignals.install();

    QStringList decoded;
    for (const QByteArray& argument : arguments)
        decoded.append(RawNames::decode(argument));
    const Request request = parse(decoded);
    if (request.help)
        return console.writeOut(helpText().toUtf8()) ? kAllConverted : kSomeSkipped;
    if (request.version)
        return console.writeOut(versionText().toUtf8()) ? kAllConverted : kSomeSkipped;
    if (!request.error.isEmpty())
        return usageError(console, request.error, true);

    ConsoleOptions options = request.options;
    bool waitStopped = false;
    QString error = readPasswords(request, options.choices, waitStopped);
    if (waitStopped)
        return ConsoleEnding::stopped(console, {}, stopSignals.received());
    if (error.isEmpty())
        error = prepareOutputFolder(options.choices);
    if (!error.isEmpty())
        return usageError(console, error, false);
    ReportFile reportFile;
    if (request.report == QLatin1String("-")) {
        console.setOutputCarriesReport(true);
    } else if (!request.report.isEmpty()) {
        error = reportFile.open(request.report);
        if (reportFile.stopped())
            return ConsoleEnding::stopped(console, {}, stopSignals.received());
        if (!error.isEmpty())
            return usageError(console, error, false);
    }

    ConsolePrompts prompts(console);
    FolderWalk::Found found = walkPaths(request, options, console, prompts);
    QList<ConsoleRow>& rows = found.rows;
    const QStringList runPaths = runPathsOf(rows);
    ConsoleRunView view(options, rows, console);
    for (ConsoleRow& row : rows) {
        if (row.runRow == 0)
            view.skippedByConsole(row);
    }
    const RunReport report = convert(runPaths, view, prompts, console, rows);
    // Taken before the report is written: standard output failing under it does not make the run a stopped one.
    const bool stopped = Lifetime::stopRequested() || stopSignals.received() != 0;
    if (report.refused) {
        reportFile.discard();
        for (const QString& message : prompts.messages())
            console.complain(QStringLiteral("ferrowick-convert: ") + message);
        return kUsageError;
    }

    const bool reportWritten = writeReport(rows, request, reportFile, console);
    if (stopped)
        return ConsoleEnding::stopped(console, rows, stopSignals.received());
    if (rows.isEmpty())
        return kSomeSkipped; // only empty folders: nothing the user asked for was converted
    ConsoleEnding::Afterword afterword;
    afterword.dryRun = options.choices.dryRun;
    afterword.trashSources = options.choices.trashSources;
    afterword.excluding = !options.choices.exclude.isEmpty();
    if (options.choices.toChosenFolder)
        afterword.outputFolder = options.choices.outputFolder;
    return ConsoleEnding::done(console, report, rows, afterword, options.quiet,
                               !found.emptyFolders.isEmpty() || !reportWritten);
}

} // namespace CommandLine
