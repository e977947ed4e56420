/*
 * Shows a running conversion on the console. It maps the run's row numbers to the console's rows,
 * feeds ConsoleProgress from each job's progress, and prints start and end lines as the quiet,
 * verbose and dry-run options allow. jobEnded copies each outcome into the shared row list that
 * the caller later gives to the ending. It keeps the console's own row number and path, and it
 * reports failed trash moves on standard error as each job ends.
 */
#include "ConsoleRunView.h"

#include "Console.h"
#include "ConsoleText.h"
#include "Failure.h"
#include "Publish.h"

#include <QFileInfo>

namespace {

QString size(qint64 bytes)
{
    // Binary units: 1536 bytes give "1.5 KiB", and 3,145,728 give "3.0 MiB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

} // namespace

ConsoleRunView::ConsoleRunView(ConsoleOptions options, QList<ConsoleRow>& rows, Console& console)
    : m_options(std::move(options)), m_rows(rows), m_console(console)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Run rows count from 1; a row without one gets neither a map entry nor a share of the
        // bar.
        if (m_rows.at(i).runRow > 0) {
            if (m_rowOfRunRow.size() < m_rows.at(i).runRow)
                m_rowOfRunRow.resize(m_rows.at(i).runRow);
            m_rowOfRunRow[m_rows.at(i).runRow - 1] = int(i);
            const QString& path = m_rows.at(i).outcome.path;
            // The row's weight is its source file's size; a size of 0 still gets the minimum
            // weight in addRow.
            m_progress.addRow(m_rows.at(i).runRow, ConsoleText::shown(path), QFileInfo(path).size());
        }
    }
    m_runTimer.start();
}

QString ConsoleRunView::outputFolderOf(int runRow) const
{
    const QString chosen = m_options.choices.outputFolder;
    // A run row outside the map gives -1, and the chosen folder is used as it is.
    const int index = m_rowOfRunRow.value(runRow - 1, -1);
    if (index < 0 || m_rows.at(index).subfolder.isEmpty())
        return chosen;
    const QString top = Convert::withoutTrailingSeparators(chosen);
    // The folder and the subfolder are joined by one '/', and none is added when the trimmed
    // folder already ends in one.
    return top + (top.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + m_rows.at(index).subfolder;
}

void ConsoleRunView::jobStarted(int runRow, const QString&, const QString& caption)
{
    // The job timer starts even when quiet, since fillMeasures reads it for the job's time.
    m_jobTimer.start();
    if (m_options.quiet)
        return;
    // The path as it was given, as every other line shows it.
    const int index = m_rowOfRunRow.value(runRow - 1, -1);
    m_console.say(index < 0 ? ConsoleText::shown(caption)
                            : QStringLiteral("Processing: ") + ConsoleText::shown(m_rows.at(index).outcome.path));
}

void ConsoleRunView::setProgress(int, const QString& caption)
{
    // The idle caption marks the end of the run, so the bar is erased instead of being drawn
    // again.
    if (caption == QLatin1String(ConversionRun::kIdleCaption)) {
        m_console.clearBar(); // the run is over
        return;
    }
    showBar();
}

void ConsoleRunView::jobProgress(int runRow, double part)
{
    m_progress.moved(runRow, part, m_runTimer.elapsed());
    showBar();
}

void ConsoleRunView::showBar()
{
    // Neither quiet runs nor a standard error that is not a terminal draw a bar.
    if (!m_options.quiet && m_console.showsBar())
        m_console.showBar(m_progress.line(m_console.barWidth(), m_runTimer.elapsed()));
}

QString ConsoleRunView::endLine(const ConsoleRow& row)
{
    const JobOutcome& o = row.outcome;
    switch (o.end) {
    case JobEnd::AlreadyConverted:
        return QStringLiteral("Already converted: %1 -> %2")
            .arg(ConsoleText::shown(o.path), ConsoleText::shown(o.zipPath));
    case JobEnd::WouldConvert:
        return QStringLiteral("would convert %1 -> %2").arg(ConsoleText::shown(o.path), ConsoleText::shown(o.zipPath));
    case JobEnd::Skipped:
    case JobEnd::Stopped:
        return QStringLiteral("skipped %1 (%2)").arg(ConsoleText::shown(o.path), ConsoleText::shown(o.reason));
    case JobEnd::Converted:
        break;
    }
    QStringList facts;
    // Negative measures are unknown and left out. Example: "converted a.rar -> a.zip (2 volumes,
    // 10 entries, 1.5 MiB read, 1.4 MiB written, 3.2 s)".
    if (o.sources.size() > 1)
        facts.append(QStringLiteral("%1 volumes").arg(o.sources.size()));
    if (o.entries >= 0)
        facts.append(QStringLiteral("%1 entries").arg(o.entries));
    if (o.bytesIn >= 0)
        facts.append(size(o.bytesIn) + QStringLiteral(" read"));
    if (o.bytesOut >= 0)
        facts.append(size(o.bytesOut) + QStringLiteral(" written"));
    if (o.seconds >= 0)
        facts.append(QStringLiteral("%1 s").arg(o.seconds, 0, 'f', 1));
    QString line = QStringLiteral("converted %1 -> %2").arg(ConsoleText::shown(o.path), ConsoleText::shown(o.zipPath));
    if (!facts.isEmpty())
        line += QStringLiteral(" (") + facts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return line;
}

void ConsoleRunView::jobEnded(const JobOutcome& outcome)
{
    const int index = m_rowOfRunRow.value(outcome.row - 1, -1);
    // An outcome for a row the console does not map is ignored, and its weight stays undone.
    if (index < 0)
        return;
    m_progress.ended(outcome.row, m_runTimer.elapsed());
    ConsoleRow& row = m_rows[index];
    // The run's outcome replaces the row, but the console's row number and its path as given are
    // put back, so summaries and lines keep showing what the user typed.
    const int consoleRow = row.outcome.row;
    const QString path = row.outcome.path;
    row.outcome = outcome;
    row.outcome.row = consoleRow;
    row.outcome.path = path;
    row.ended = true;
    if (outcome.end == JobEnd::Converted)
        fillMeasures(row.outcome);
    sayTrashFailures(outcome.trash);
    // A set's volumes end together with one outcome: its line is said once.
    if (row.outcome.sources.size() > 1) {
        // The set's joined source paths form its key, the same key summarize uses for a job.
        const QString set = row.outcome.sources.join(QLatin1Char('\n'));
        if (m_setsShown.contains(set))
            return;
        m_setsShown.insert(set);
    }
    // A dry run's lines are what it is for.
    if (m_options.verbose ||
        ((outcome.end == JobEnd::AlreadyConverted || m_options.choices.dryRun) && !m_options.quiet))
        m_console.say(endLine(row));
}

void ConsoleRunView::fillMeasures(JobOutcome& outcome) const
{
    // A job that ran on the calling thread has no time of its own from the run: the time since it started.
    if (outcome.seconds < 0 && m_jobTimer.isValid())
        outcome.seconds = double(m_jobTimer.elapsed()) / 1000;
}

void ConsoleRunView::skippedByConsole(ConsoleRow& row)
{
    row.ended = true;
    // Rows the console skipped itself never reach jobEnded, so they are marked ended here under
    // the same rule for printing.
    if (m_options.verbose || (m_options.choices.dryRun && !m_options.quiet))
        m_console.say(endLine(row));
}

void ConsoleRunView::sayTrashFailures(const TrashedSources& trash)
{
    for (const auto& [file, trashed] : trash.failures) {
        const QString why = systemErrorText(trashed.errorNumber);
        // An unusable trash folder is named only once per run, however many files it failed.
        if (trashed.outcome == Trash::Outcome::NoTrash && !m_unusableTrash.contains(trashed.trashFolder)) {
            m_unusableTrash.insert(trashed.trashFolder);
            m_console.complain(QStringLiteral("ferrowick-convert: the trash folder %1 cannot be used (%2)")
                                   .arg(ConsoleText::shown(trashed.trashFolder), why));
        }
        // Only the Failed outcome carries an error text; any other failure only says that the file
        // stays where it is.
        if (trashed.outcome == Trash::Outcome::Failed) {
            m_console.complain(
                QStringLiteral("ferrowick-convert: could not move %1 to the trash (%2); it stays where it is")
                    .arg(ConsoleText::shown(file), why));
        } else {
            m_console.complain(QStringLiteral("ferrowick-convert: could not move %1 to the trash; it stays where it is")
                                   .arg(ConsoleText::shown(file)));
        }
    }
}
