/*
 * Turns a conversion run's outcomes into the texts the window shows: the progress caption, one
 * line per job row, and the end message with its counts. count() and endMessage() both go through
 * skippedLines(), so a source handled with its set is neither counted nor listed as skipped.
 */
#include "RunResults.h"

#include "ConversionRun.h"
#include "Main.h"

#include <algorithm>

namespace RunResults {

QString converting(int percent)
{
    return QStringLiteral("Converting (%1%)").arg(percent);
}

QString rowText(const JobOutcome& outcome)
{
    QString text;
    switch (outcome.end) {
    case JobEnd::Converted:
        text = QStringLiteral("Converted: ") + Main::GetFileName(outcome.zipPath);
        break;
    case JobEnd::AlreadyConverted:
        text = QStringLiteral("Already converted: ") + Main::GetFileName(outcome.zipPath);
        break;
    case JobEnd::WouldConvert:
        text = QStringLiteral("To convert: ") + Main::GetFileName(outcome.zipPath);
        break;
    case JobEnd::Skipped:
    case JobEnd::Stopped:
        // Here the line ends at the reason, and no left-out count or notes follow.
        if (!outcome.coveredBySet)
            return QStringLiteral("Skipped: ") + outcome.reason;
        text = QStringLiteral("With its set (") + outcome.reason + QLatin1Char(')');
        break;
    }
    if (!outcome.leftOut.isEmpty()) {
        text += outcome.leftOut.size() == 1 ? QStringLiteral("; 1 entry left out")
                                            : QStringLiteral("; %1 entries left out").arg(outcome.leftOut.size());
    }
    for (const QString& note : outcome.notes)
        text += QStringLiteral("; ") + note;
    return text;
}

QStringList skippedLines(const RunReport& report)
{
    // Each row covered by a set removes one matching "path (reason)" line from the report's
    // skipped list.
    QStringList lines = report.skipped;
    for (const JobOutcome& outcome : report.outcomes) {
        if (outcome.coveredBySet)
            lines.removeOne(outcome.path + QStringLiteral(" (") + outcome.reason + QLatin1Char(')'));
    }
    return lines;
}

Counts count(const RunReport& report, int rows)
{
    Counts counts;
    counts.converted = int(report.zips.size());
    counts.alreadyConverted = int(report.alreadyConverted.size());
    counts.skipped = int(skippedLines(report).size());
    // Rows without an outcome were never reached. For example, 5 rows and 3 outcomes give 2, and
    // more outcomes than rows give 0.
    counts.notReached = std::max(0, rows - int(report.outcomes.size()));
    return counts;
}

QString countsLine(const Counts& counts)
{
    QString line = QStringLiteral("Converted: %1. Already converted: %2. Skipped: %3.")
                       .arg(counts.converted)
                       .arg(counts.alreadyConverted)
                       .arg(counts.skipped);
    if (counts.notReached > 0)
        line += QStringLiteral(" Not converted: %1.").arg(counts.notReached);
    return line;
}

// stopped picks the first line. The CR LF break matches the program's other messages, which the
// prompts turn into LF.
QString endMessage(const RunReport& report, int rows, bool stopped)
{
    // The counts come right after the first line, before what the run's own message says.
    return (stopped ? QString::fromLatin1(kStopped) : QStringLiteral("Done.")) + QStringLiteral("\r\n") +
           countsLine(count(report, rows)) + ConversionRun::finalDetails(report, skippedLines(report));
}

} // namespace RunResults
