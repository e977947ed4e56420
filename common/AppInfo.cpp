/*
 * Holds the message-box title, which is first derived from the product name during static
 * initialization and can be replaced through setApplicationTitle.
 */
#include "AppInfo.h"

namespace {
QString g_title = AppInfo::deriveApplicationTitle(QString::fromLatin1(AppInfo::kProductName));
}

namespace AppInfo {

QString deriveApplicationTitle(const QString& productName)
{
    QString title = productName;
    // The do-while drops the last word at least once when there is a space, so "Ferrowick Quandel"
    // becomes "Ferrowick"; a name without a space is kept whole.
    do {
        const qsizetype blank = title.lastIndexOf(QLatin1Char(' '));
        if (blank < 0)
            break;
        title.truncate(blank);
    } while (title.size() > 40);
    return title;
}

QString applicationTitle()
{
    return g_title;
}

void setApplicationTitle(const QString& title)
{
    g_title = title;
}

} // namespace AppInfo
