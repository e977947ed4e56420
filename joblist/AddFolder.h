#pragma once

#include <QString>
#include <QStringList>

class Prompts;

// Folder services of the adding operations: the folder picker, the level-order folder walk, the file
// lister and the file test. Paths use the platform's separator; folder list entries end with one.
namespace AddFolder {

// Opens the folder dialog at startFolder. The chosen path without a trailing separator (the root keeps
// its separator); empty when cancelled.
QString PickFolder(Prompts& prompts, const QString& title, const QString& startFolder);

// Extends folders in place with the subfolders of its entries: the entries first, then every first-level
// subfolder, then every second-level one, and so on (recursive), each level in the order of its parents
// and, under one parent, in the platform's listing order. Skips folders with unusable or over-long names
// and folders already listed (a symbolic link back into the tree); drops folders that cannot be listed
// for lack of permission or because they vanished. Lets window events run before each folder and stops
// at once, leaving folders as it was, when the application is closing (Lifetime::stopRequested()).
// Reports any other error with the folder walk's error report and goes on.
void GetSubDirectories2016(QStringList& folders, bool recursive, Prompts& prompts);

// Names (no folder) of the files in folder that match the wildcard pattern and pass IsOpenableFile, in
// the platform's listing order. Wildcards match as users of the original platform expect: case-insensitive,
// "*" also matches names beginning with ".", and a trailing ".*" also matches names without a dot, so
// "*.*" matches every file. The pattern only ever matches names inside folder. Empty when none match or
// the folder cannot be listed.
QStringList GetFolderFiles(const QString& folder, const QString& pattern);

// True for a regular file (or a link to one) that can be opened for reading; it is opened without
// blocking and closed at once. False for folders, FIFOs, devices and anything that cannot be opened.
bool IsOpenableFile(const QString& path);

// True when the name holds a control character (codes below 32, 127 to 159) or a byte that is not valid
// in the file-system encoding (decoded as U+FFFD).
bool HasUnsafeChars(const QString& name);

// The wildcard rule of GetFolderFiles, for one name.
bool MatchesPattern(const QString& name, const QString& pattern);

} // namespace AddFolder
