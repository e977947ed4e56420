#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Prompts;

// Folder services of the adding operations: the folder picker, the level-order folder walk, the file
// lister and the file test. Paths use the platform's separator; folder list entries end with one.
namespace AddFolder {

// Opens the folder dialog at startFolder. The chosen path without a trailing separator (the root keeps
// its separator); empty when cancelled.
QString PickFolder(Prompts& prompts, const QString& title, const QString& startFolder);

// Extends folders in place with the subfolders of its entries: the entries first, then every first-level
// subfolder, then every second-level one, and so on (recursive), each level in the order of its parents
// and, under one parent, in name order (NameLess). Skips folders with unusable or over-long names and
// folders already listed (a symbolic link back into the tree); drops folders that cannot be listed for
// lack of permission or because they vanished. Lets window events run before each folder and stops at
// once, leaving folders as it was, when the application is closing (Lifetime::stopRequested()). Reports
// any other error with the folder walk's error report and goes on.
void GetSubDirectories2016(QStringList& folders, bool recursive, Prompts& prompts);

// One folder of a walk, handed on while the walk still holds it open: its files are listed (FilesIn)
// without reading the folder a second time.
struct WalkedFolder
{
    struct Entry
    {
        QString name;
        QByteArray raw;
        unsigned char type; // the directory entry's file type
    };
    QString entry;           // the folder list entry, ending with a separator
    int dirFd = -1;          // the open folder; -1 when the walk did not read it
    QList<Entry> nonFolders; // what the walk read besides subfolders

    // The entry without its final separator; the root keeps it.
    QString folder() const { return entry.size() > 1 ? entry.chopped(1) : entry; }
};

// The recursive walk of GetSubDirectories2016 on the list start, handing each folder of its result to
// reached as soon as the walk knows it belongs there, in the result's order, so that callers can list its
// files while the deeper levels are still unread. False when it stopped because the application is closing.
bool WalkFolders(const QStringList& start, Prompts& prompts, const std::function<void(const WalkedFolder&)>& reached);

// What GetFolderFiles(folder.entry, pattern) gives, from what the walk read.
QStringList FilesIn(const WalkedFolder& folder, const QString& pattern);

// What a walk that adds files reports as it goes: the folder it is reading, then each row it found there.
struct WalkReport
{
    std::function<void(const QString& folder)> reading; // may be empty
    std::function<void(const QString& row)> found;
};

// Names (no folder) of the files in folder that match the wildcard pattern and pass IsOpenableFile, in
// name order (NameLess). Wildcards match as users of the original platform expect: case-insensitive, "*"
// also matches names beginning with ".", and a trailing ".*" also matches names without a dot, so "*.*"
// matches every file. The pattern only ever matches names inside folder. Empty when none match or the
// folder cannot be listed.
QStringList GetFolderFiles(const QString& folder, const QString& pattern);

// The order of folder listings, as file managers show names: letters without regard to case, runs of
// digits by their value ("page2" before "page10"). Names alike in that order fall back to their exact
// text, so that the order is total and every listing of one folder comes out the same.
bool NameLess(const QString& a, const QString& b);

// True for a regular file (or a link to one) that the program could open for reading. Decided without
// opening it (the permission as the effective user would be granted it), so that a FIFO or a device is
// never touched. False for folders, FIFOs, devices and anything that cannot be read.
bool IsOpenableFile(const QString& path);

// True when the name holds a control character (codes below 32, 127 to 159) or a byte that is not valid
// in the file-system encoding (decoded as U+FFFD).
bool HasUnsafeChars(const QString& name);

// The wildcard rule of GetFolderFiles, for one name.
bool MatchesPattern(const QString& name, const QString& pattern);

} // namespace AddFolder
