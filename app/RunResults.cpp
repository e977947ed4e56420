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
    if (outcome.converted)
        text = QStringLiteral("Converted: ") + Main::GetFileName(outcome.zipPath);
    else if (outcome.alreadyConverted)
        text = QStringLiteral("Already converted: ") + Main::GetFileName(outcome.zipPath);
    else if (outcome.planned)
        text = QStringLiteral("To convert: ") + Main::GetFileName(outcome.zipPath);
    else if (outcome.coveredBySet)
        text = QStringLiteral("With its set (") + outcome.reason + QLatin1Char(')');
    else
        return QStringLiteral("Skipped: ") + outcome.reason;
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

QString endMessage(const RunReport& report, const RunChoices& choices, int rows, bool stopped)
{
    const QString done = QStringLiteral("Done.");
    const QString text =
        ConversionRun::finalMessage(skippedLines(report), report.encryptedNamesShown, choices.keepEncryption,
                                    report.leftOut, report.notes, report.alreadyConverted);
    // The run's message opens with "Done."; the counts follow it.
    const QString rest = text.startsWith(done) ? text.mid(done.size()) : QStringLiteral("\r\n") + text;
    return (stopped ? QString::fromLatin1(kStopped) : done) + QStringLiteral("\r\n") + countsLine(count(report, rows)) +
           rest;
}

} // namespace RunResults
