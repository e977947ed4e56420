/*
 * Turns the console's rows into the closing words of a run and its exit status. summarize folds
 * the rows into a Summary, with a multi-volume set's rows counted as one job. countsLine and the
 * afterword lines word those counts. done prints the normal ending, or only the skipped rows when
 * quiet. stopped prints what became of each row after a signal or a closed standard output. Both
 * endings check Console::outputError, so a failed standard output gives its own status.
 */
#include "ConsoleEnding.h"

#include "Console.h"
#include "ConsoleText.h"
#include "ExitStatus.h"
#include "Failure.h"
#include "StopSignals.h"

#include <QSet>

#include <cerrno>

namespace ConsoleEnding {

using namespace CommandLine;

namespace {

QString endedAs(const ConsoleRow& row)
{
    // A row with a ZIP reads "source -> zip"; any other row reads "source (reason)".
    if (JobEnds::hasZip(row.outcome.end))
        return ConsoleText::shown(row.outcome.path) + QStringLiteral(" -> ") + ConsoleText::shown(row.outcome.zipPath);
    return ConsoleText::shown(row.outcome.path) + QStringLiteral(" (") + ConsoleText::shown(row.outcome.reason) +
           QLatin1Char(')');
}

int closedOutputStatus(int error)
{
    // EPIPE, the error of writing into a pipe whose reader has gone, gives kOutputClosed; any
    // other write error ends like a run with skipped rows.
    return error == EPIPE ? kOutputClosed : kSomeSkipped;
}

QStringList afterwordLines(const Summary& summary, const Afterword& afterword)
{
    // The trash and --exclude lines appear only outside a dry run; the folder line appears
    // whenever one was chosen. Example: trashed 1 gives "1 source file moved to the trash.",
    // trashed 3 gives "3 source files moved to the trash."
    QStringList lines{countsLine(summary, afterword.dryRun)};
    if (afterword.trashSources && !afterword.dryRun)
        lines.append(QStringLiteral("%1 source %2 moved to the trash.")
                         .arg(summary.trashed)
                         .arg(summary.trashed == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    if (afterword.excluding && !afterword.dryRun)
        lines.append(QStringLiteral("%1 %2 left out by --exclude.")
                         .arg(summary.excluded)
                         .arg(summary.excluded == 1 ? QStringLiteral("entry") : QStringLiteral("entries")));
    if (!afterword.outputFolder.isEmpty())
        lines.append(QStringLiteral("ZIPs in: ") + ConsoleText::shown(afterword.outputFolder));
    return lines;
}

// A listing shows an archive's names, not whether its data is whole.
constexpr auto kDryRunCannotKnow =
    "A dry run reads the archives' listings, not their data: damage shows only when they are converted.";

} // namespace

Summary summarize(const QList<ConsoleRow>& rows)
{
    Summary summary;
    QSet<QString> jobs; // a set's volumes share one outcome
    // A set so that a file moved by several rows counts once.
    QSet<QString> trashed;
    for (const ConsoleRow& row : rows) {
        const bool done = JobEnds::hasZip(row.outcome.end);
        (done ? summary.converted : summary.notConverted).append(endedAs(row));
        // A later volume left to its set's first volume, converted in the same run, lost nothing.
        const bool lost = !done && !row.outcome.coveredBySet && !row.nothingLost;
        // A run also fails when a source that should have gone to the trash was kept.
        summary.failed = summary.failed || lost || !row.outcome.trash.kept.isEmpty();
        summary.passwordTooLong =
            summary.passwordTooLong || row.outcome.reason == QLatin1String(Convert::Reason::kPasswordTooLong);
        for (const QString& file : row.outcome.trash.moved)
            trashed.insert(file);
        // Every row, later volumes included, has already gone into the converted or notConverted
        // list above; a covered later volume adds only to laterVolumes, not to the job counts.
        if (row.outcome.coveredBySet) {
            ++summary.laterVolumes;
            continue;
        }
        // A later volume of a set that failed is said by its set's row: the set is one job.
        if (row.outcome.setRow != 0)
            continue;
        // A multi-volume set is keyed by its joined source paths, so its rows collapse into one
        // job; a single archive is keyed by its row number. Example: two rows whose sources are
        // both a.part1.rar and a.part2.rar count once.
        const QString job = row.outcome.sources.size() > 1 ? row.outcome.sources.join(QLatin1Char('\n'))
                                                           : QString::number(row.outcome.row);
        if (jobs.contains(job))
            continue;
        jobs.insert(job);
        // AlreadyConverted is tested before done, so a ZIP found already there counts in zipsFound
        // and never in zipsMade.
        if (row.outcome.end == JobEnd::AlreadyConverted)
            ++summary.zipsFound;
        else if (done)
            ++summary.zipsMade;
        else
            ++summary.skipped;
        // Only entries that a written ZIP actually left out are counted.
        if (row.outcome.end == JobEnd::Converted)
            summary.excluded += row.outcome.excluded;
    }
    summary.trashed = int(trashed.size());
    return summary;
}

// "3 converted, 1 already converted, 1 skipped."
QString countsLine(const Summary& summary, bool dryRun)
{
    // Example: zipsMade 3, zipsFound 1, skipped 1, laterVolumes 2 gives "3 converted, 1 already
    // converted, 1 skipped, 2 later volumes left to their set."; in a dry run the first part reads
    // "3 would convert".
    QStringList parts{QStringLiteral("%1 %2")
                          .arg(summary.zipsMade)
                          .arg(dryRun ? QStringLiteral("would convert") : QStringLiteral("converted")),
                      QStringLiteral("%1 already converted").arg(summary.zipsFound),
                      QStringLiteral("%1 skipped").arg(summary.skipped)};
    if (summary.laterVolumes > 0)
        parts.append(QStringLiteral("%1 later %2 left to %3 set")
                         .arg(summary.laterVolumes)
                         .arg(summary.laterVolumes == 1 ? QStringLiteral("volume") : QStringLiteral("volumes"),
                              summary.laterVolumes == 1 ? QStringLiteral("its") : QStringLiteral("their")));
    return parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// A stopped run says on standard error what became of every row.
int stopped(Console& console, const QList<ConsoleRow>& rows, int signalNumber)
{
    const Summary summary = summarize(rows);
    // signalNumber 0 means the stop came from a failed standard output, so its errno is worded
    // instead of a signal.
    const QString why =
        signalNumber != 0
            ? QStringLiteral("stopped by %1").arg(StopSignals::name(signalNumber))
            : QStringLiteral("standard output was closed (%1); stopped").arg(systemErrorText(console.outputError()));
    // The "of" total counts rows, later volumes included, not jobs: two converted rows out of five
    // give "2 of 5 converted".
    console.complain(QStringLiteral("ferrowick-convert: %1; %2 of %3 converted.")
                         .arg(why)
                         .arg(summary.converted.size())
                         .arg(summary.converted.size() + summary.notConverted.size()));
    if (!summary.converted.isEmpty())
        console.complain(QStringLiteral("Converted:\n") + summary.converted.join(QLatin1Char('\n')));
    if (!summary.notConverted.isEmpty())
        console.complain(QStringLiteral("Not converted:\n") + summary.notConverted.join(QLatin1Char('\n')));
    // A signal's status is kSignalBase plus its number, so each signal ends with a status of its
    // own.
    return signalNumber != 0 ? kSignalBase + signalNumber : closedOutputStatus(console.outputError());
}

int done(Console& console, const RunReport& report, const QList<ConsoleRow>& rows, const Afterword& afterword,
         bool quiet, bool failed)
{
    const Summary summary = summarize(rows);
    // failed from the caller (an empty folder, the report) and failed from the rows both lead to
    // kSomeSkipped.
    failed = failed || summary.failed;
    QString skipped =
        QStringLiteral("The following files were skipped:\n") + summary.notConverted.join(QLatin1Char('\n'));
    // The way out: the ZIP of an archive whose password 7-Zip would refuse can go without encryption.
    if (summary.passwordTooLong)
        skipped += QStringLiteral("\nA ZIP's password can be %1 bytes at most; --decrypt writes those ZIPs without "
                                  "encryption.")
                       .arg(Convert::kMaxZipPasswordBytes);
    // Quiet prints nothing on success and sends only the skipped list to standard error.
    if (quiet) {
        if (!summary.notConverted.isEmpty())
            console.complain(skipped);
    } else {
        // say moves these lines to standard error when standard output carries the report or has
        // failed.
        console.say(QStringLiteral("Done."));
        for (const QString& line : afterwordLines(summary, afterword))
            console.say(line);
        if (!summary.notConverted.isEmpty())
            console.say(skipped);
        if (!report.leftOut.isEmpty()) {
            QStringList lines;
            for (const QString& line : report.leftOut)
                lines.append(ConsoleText::shown(line));
            console.say(QStringLiteral("These entries were left out, since a ZIP cannot hold them:\n") +
                        lines.join(QLatin1Char('\n')));
        }
        if (!report.notes.isEmpty()) {
            QStringList lines;
            for (const QString& line : report.notes)
                lines.append(ConsoleText::shown(line));
            console.say(QLatin1String(ConversionRun::kNotesHeading) + QLatin1Char('\n') +
                        lines.join(QLatin1Char('\n')));
        }
        if (report.encryptedNamesShown)
            console.say(ConversionRun::namesNote(report.keepEncryption));
        // The dry-run warning is added only when the run listed something it would convert.
        if (afterword.dryRun && summary.zipsMade > 0)
            console.say(QLatin1String(kDryRunCannotKnow));
    }
    if (console.outputError() != 0) { // only the last lines found standard output closed
        console.complain(QStringLiteral("ferrowick-convert: standard output was closed (%1)")
                             .arg(systemErrorText(console.outputError())));
        return closedOutputStatus(console.outputError());
    }
    // With standard output intact, the status depends only on whether anything failed.
    return failed ? kSomeSkipped : kAllConverted;
}

} // namespace ConsoleEnding
