#include "DropPaths.h"

#include "AddFolder.h"
#include "FileAttributes.h"
#include "Lifetime.h"
#include "Main.h"

#include <QMimeData>
#include <QUrl>

#include <exception>
#include <optional>

namespace DropPaths {

namespace {

// Appends the files of one dropped folder; false when the application is closing.
bool addFolderTree(const QString& folder, QStringList& rows, Prompts& prompts)
{
    QStringList folders{folderEntry(folder)};
    AddFolder::GetSubDirectories2016(folders, true, prompts);
    for (const QString& entry : std::as_const(folders)) {
        if (!Lifetime::yieldEvents())
            return false;
        for (const QString& name : AddFolder::GetFolderFiles(entry.chopped(1), QStringLiteral("*.*"))) {
            if (!name.startsWith(QLatin1Char('~')))
                rows.append(row(entry, name));
        }
    }
    return true;
}

} // namespace

QStringList fileList(const QMimeData& data)
{
    if (!data.hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        // A file URL naming another host is no file of this machine.
        if (!url.isLocalFile() || !url.host().isEmpty() || url.toLocalFile().isEmpty())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

QString folderEntry(const QString& droppedFolder)
{
    return droppedFolder + Main::separator();
}

QString row(const QString& entry, const QString& name)
{
    return entry.chopped(1) + Main::separator() + name;
}

QStringList rowsFor(const QStringList& paths, Prompts& prompts)
{
    QStringList rows;
    for (const QString& path : paths) {
        const std::optional<int> attributes = FileAttributes::of(path);
        if (!attributes)
            continue; // vanished since the drag began, or not reachable
        if (!(*attributes & FileAttributes::kDirectory)) {
            rows.append(path);
            continue;
        }
        QStringList folderRows;
        try {
            if (!addFolderTree(path, folderRows, prompts))
                return {};
        } catch (const std::exception&) {
            continue; // a folder that cannot be walked is left out
        }
        rows.append(folderRows);
    }
    return rows;
}

} // namespace DropPaths
