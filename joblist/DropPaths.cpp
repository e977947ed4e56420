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

// Reports the files of one dropped folder; false when the application is closing.
bool addFolderTree(const QString& folder, Prompts& prompts, const AddFolder::WalkReport& report)
{
    const auto addFiles = [&](const AddFolder::WalkedFolder& walked) {
        if (report.reading)
            report.reading(walked.folder());
        for (const QString& name : AddFolder::FilesIn(walked, QStringLiteral("*.*"))) {
            if (Lifetime::stopRequested())
                return;
            if (!name.startsWith(QLatin1Char('~')))
                report.found(row(walked.entry, name));
        }
    };
    return AddFolder::WalkFolders({folderEntry(folder)}, prompts, addFiles);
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

bool addRows(const QStringList& paths, Prompts& prompts, const AddFolder::WalkReport& report)
{
    for (const QString& path : paths) {
        if (Lifetime::stopRequested())
            return false;
        const std::optional<int> attributes = FileAttributes::of(path);
        if (!attributes)
            continue; // vanished since the drag began, or not reachable
        if (!(*attributes & FileAttributes::kDirectory)) {
            report.found(path);
            continue;
        }
        try {
            if (!addFolderTree(path, prompts, report))
                return false;
        } catch (const std::exception&) {
            continue; // a folder that cannot be walked is left out from there on
        }
    }
    return true;
}

} // namespace DropPaths
