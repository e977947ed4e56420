#include "ArchiveScan.h"

#include "AddFolder.h"
#include "FileAttributes.h"
#include "Lifetime.h"
#include "Main.h"
#include "RowPath.h"

namespace ArchiveScan {

namespace {
constexpr int kPlainHidden = FileAttributes::kHidden | FileAttributes::kArchive;
}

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
            const QString path = RowPath::joined(entry, name);
            // Exactly hidden + archive: a plain hidden file, not meant to be picked up in bulk.
            if (AddFolder::IsOpenableFile(path) && FileAttributes::of(path) != kPlainHidden)
                files.append(RowPath::normalized(entry, name));
        }
    }
    return files;
}

} // namespace ArchiveScan
