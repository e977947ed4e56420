#pragma once

#include <QString>
#include <QStringList>

class Prompts;

namespace ArchiveScan {

// The files of a folder tree as "Add All" adds them: the folder first, then its subfolders level by
// level; names matching "*." + extension ("*" for every file); no names beginning with "~"; only files
// that open, and no plain hidden files; paths normalised. Lets window events run between folders and
// returns what it has so far when the application is closing (Lifetime::stopRequested()).
QStringList filesInTree(const QString& folder, const QString& extension, Prompts& prompts);

} // namespace ArchiveScan
