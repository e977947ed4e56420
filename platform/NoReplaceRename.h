#pragma once

#include <QString>

// Gives a file a new name in one atomic step that never replaces whatever holds that name, so two
// writers racing for one name can never overwrite each other. Never copies.
namespace NoReplaceRename {

enum class Outcome {
    Done,      // the file now has the new name and no longer the old one
    NameTaken, // something (a file, folder or link) holds the new name; nothing changed
    Failed,    // another error; nothing changed (errorNumber says why)
};

// How the move is made. Best picks the first the file system supports; the others exist for tests of
// the fallbacks on file systems that would not need them.
enum class Method {
    Best,
    LinkThenUnlink,    // for file systems without a no-replace rename
    ReserveThenRename, // for file systems without hard links either: claims the name with an empty file first
};

struct Result
{
    Outcome outcome = Outcome::Failed;
    int errorNumber = 0; // errno (GetLastError() on Windows) when Failed
};

// from and to must be on the same file system. When it is done, the new name's folder is flushed to disk.
Result move(const QString& from, const QString& to, Method method = Method::Best);

} // namespace NoReplaceRename
