#pragma once

#include "AddFolder.h"

#include <QString>
#include <QStringList>

class Prompts;
class QMimeData;

// What a drop on the job list adds.
namespace DropPaths {

// The local paths of a dragged file list (text/uri-list of file URLs on this machine), in its order; empty
// when the data is anything else, or holds anything but local files, so that the list refuses it.
QStringList fileList(const QMimeData& data);

// The folder list entry of a dropped folder: the path as dropped plus a separator (the root gives two).
QString folderEntry(const QString& droppedFolder);

// The row of name in a walked folder list entry: the entry without its final separator, a separator, the
// name; not normalised.
QString row(const QString& entry, const QString& name);

// The rows of one drop, in the order of the dropped paths, each reported as it is found: a file (or
// anything that is not a folder) as dropped; a folder walked from a list of its own, top folder first and
// then level by level, every file whose name does not begin with "~", each folder reported as it is read.
// A path that cannot be examined is skipped. Lets window events run between folders; false when it stopped
// because the application is closing, and nothing is reported after that.
bool addRows(const QStringList& paths, Prompts& prompts, const AddFolder::WalkReport& report);

} // namespace DropPaths
