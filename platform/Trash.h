#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The freedesktop.org trash, which file managers read to list and restore what was trashed. A file goes
// into the home trash when it lives on the home trash's file system, else into the trash at the top of
// its own mount ($topdir/.Trash/$uid when an administrator made $topdir/.Trash, else $topdir/.Trash-$uid),
// so that it is moved, never copied. Its info file is made first, under a name no one else holds.
namespace Trash {

enum class Outcome {
    Moved,
    NoTrash, // no trash folder could be set up for the file's file system; the file stays
    Failed,  // the file could not be moved; it stays where it is
};

struct Result
{
    Outcome outcome = Outcome::Failed;
    int errorNumber = 0; // errno when not Moved
    QString trashFolder; // the trash used, or the one that could not be set up
    QString trashedName; // Moved: the file's name in files/ (its info file adds ".trashinfo" in info/)
};

// Never deletes outright and never copies: whatever fails, the file stays where it was.
Result move(const QString& path);

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset or not absolute.
QString homeTrash();

// An info file's text: the original absolute path, every byte percent-encoded but unreserved ones and '/',
// and the local time of deletion.
QByteArray infoText(const QByteArray& absolutePath, const QDateTime& deletedAt);

} // namespace Trash
