#pragma once

#include <QString>

namespace TempFolder {

// The sentence a run refuses with when path() finds no folder.
inline constexpr auto kNoneUsable = "No usable temporary folder: set TEMP or TMPDIR to a writable folder.";

// The first of the environment variables TEMP and TMPDIR (read at each use) and the system's temporary
// folder that names an existing folder this user can write in, as an absolute path; empty when none
// does. The root of the file system never counts: nothing is ever created there.
QString path();

// Tests stand in for the system's folder (empty: the real one).
void setSystemFolderForTests(const QString& folder);

} // namespace TempFolder
