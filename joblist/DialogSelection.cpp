#include "DialogSelection.h"

#include "Main.h"
#include "RowPath.h"

namespace DialogSelection {

namespace {

// The folder part as the dialog gives it: no final separator, except for the root.
QString folderOf(const QString& path)
{
    QString folder = Main::GetFolderPart(path);
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

} // namespace

QStringList patterns()
{
    return {QStringLiteral("*.rar"), QStringLiteral("*.r0*")};
}

QString resultText(const QStringList& chosen)
{
    if (chosen.size() <= 1)
        return chosen.value(0);
    const QString folder = folderOf(chosen.first());
    QString text = folder;
    for (const QString& path : chosen) {
        text += QChar(0);
        text += folderOf(path) == folder ? Main::GetFileName(path) : path;
    }
    return text;
}

Rows rowsFor(const QStringList& chosen)
{
    Rows result;
    if (resultText(chosen).size() > kResultLimit) {
        result.tooManyFiles = true;
        return result;
    }
    if (chosen.size() == 1) {
        result.rows = chosen;
        return result;
    }
    for (const QString& path : chosen)
        result.rows.append(RowPath::normalized(folderOf(path), Main::GetFileName(path)));
    return result;
}

} // namespace DialogSelection
