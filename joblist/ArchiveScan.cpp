#include "ArchiveScan.h"

#include "FileAttributes.h"
#include "Lifetime.h"
#include "Main.h"
#include "RowPath.h"

namespace ArchiveScan {

namespace {
constexpr int kPlainHidden = FileAttributes::kHidden | FileAttributes::kArchive;
}

bool scanTree(const QString& folder, const QString& extension, Prompts& prompts, const AddFolder::WalkReport& report)
{
    const QChar sep = Main::separator();
    const QString pattern = QStringLiteral("*.") + extension;
    const auto addFiles = [&](const AddFolder::WalkedFolder& walked) {
        if (report.reading)
            report.reading(walked.folder());
        const QString entry = walked.entry.chopped(1);
        for (const QString& name : AddFolder::FilesIn(walked, pattern)) {
            if (Lifetime::stopRequested())
                return;
            if (name.startsWith(QLatin1Char('~')))
                continue;
            // Exactly hidden + archive: a plain hidden file, not meant to be picked up in bulk. Only a name
            // beginning with "." carries the hidden bit, so no other name needs a look at its attributes.
            if (name.startsWith(QLatin1Char('.')) && FileAttributes::of(RowPath::joined(entry, name)) == kPlainHidden)
                continue;
            // The lister has just found it readable; asking again at once would only double the cost.
            report.found(RowPath::normalized(entry, name));
        }
    };
    return AddFolder::WalkFolders({folder.endsWith(sep) ? folder : folder + sep}, prompts, addFiles);
}

QStringList filesInTree(const QString& folder, const QString& extension, Prompts& prompts)
{
    QStringList files;
    scanTree(folder, extension, prompts, {{}, [&](const QString& row) { files.append(row); }});
    return files;
}

} // namespace ArchiveScan
