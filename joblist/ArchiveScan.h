#pragma once

#include "AddFolder.h"

#include <QString>
#include <QStringList>

class Prompts;

namespace ArchiveScan {

// The files of a folder tree as "Add All" adds them: the folder first, then its subfolders level by
// level; names matching "*." + extension ("*" for every file); no names beginning with "~"; only files
// that can be read, and no plain hidden files; paths normalised. Each folder is reported as it is read and
// each row as it is found, with window events running between folders. False when it stopped because the
// application is closing; nothing is reported after that.
bool scanTree(const QString& folder, const QString& extension, Prompts& prompts, const AddFolder::WalkReport& report);

// The rows scanTree finds, all at once; what it has found so far when the application is closing.
QStringList filesInTree(const QString& folder, const QString& extension, Prompts& prompts);

} // namespace ArchiveScan
