/*
 * Decides whether the end of a run is announced on the desktop, and builds the notice's text and
 * the folder it points to from the counts, the run's choices and its report.
 */
#include "RunEndNotice.h"

#include "ConversionRun.h"

#include <QDir>
#include <QFileInfo>

namespace RunEndNotice {

bool wanted(bool windowActive, Qt::WindowStates states)
{
    return !windowActive || states.testFlag(Qt::WindowMinimized);
}

QString body(int converted, int notConverted)
{
    // For example, 3 and 1 give "3 archives converted. 1 could not be converted.", and 0 and 0
    // give "No archive converted.".
    QString text = converted == 0   ? QStringLiteral("No archive converted.")
                   : converted == 1 ? QStringLiteral("1 archive converted.")
                                    : QStringLiteral("%1 archives converted.").arg(converted);
    if (notConverted > 0)
        text += QStringLiteral(" %1 could not be converted.").arg(notConverted);
    return text;
}

QString folder(const RunChoices& choices, const RunReport& report)
{
    // An output folder that is chosen but empty falls through to the ZIP and source folders.
    if (choices.toChosenFolder && !choices.outputFolder.isEmpty())
        return QDir::cleanPath(QFileInfo(choices.outputFolder).absoluteFilePath());
    if (!report.zips.isEmpty())
        return QFileInfo(report.zips.first()).absolutePath();
    if (!report.outcomes.isEmpty())
        return QFileInfo(report.outcomes.first().path).absolutePath();
    return QString();
}

} // namespace RunEndNotice
