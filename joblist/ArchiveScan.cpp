#include "ArchiveScan.h"

#include "AddFolder.h"
#include "FileAttributes.h"
#include "Lifetime.h"
#include "Main.h"

namespace ArchiveScan {

QStringList filesInTree(const QString& folder, const QString& extension, Prompts& prompts)
{
    const QChar sep = Main::separator();
    QStringList folders{folder.endsWith(sep) ? folder : folder + sep};
    AddFolder::GetSubDirectories2016(folders, true, prompts);

    const QString pattern = QStringLiteral("*.") + extension;
    QStringList files;
    for (QString entry : std::as_const(folders)) {
        // Listing a large folder takes a while: keep the window painted between folders.
        if (!Lifetime::yieldEvents())
            break;
        entry.chop(1);
        for (const QString& name : AddFolder::GetFolderFiles(entry, pattern)) {
            if (name.startsWith(QLatin1Char('~')))
                continue;
            const QString path = entry + sep + name;
            // Exactly hidden + archive: a plain hidden file, not meant to be picked up in bulk.
            if (AddFolder::IsOpenableFile(path) && FileAttributes::of(path) != 34)
                files.append(Main::NormalizeBackslashes(path));
        }
    }
    return files;
}

} // namespace ArchiveScan
