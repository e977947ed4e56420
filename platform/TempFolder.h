#pragma once

#include <QString>

namespace TempFolder {

// The environment variable TEMP, read at each use, when it is set and not empty; otherwise the system's
// temporary folder (an unset TEMP must not put work at the root of the file system).
QString path();

} // namespace TempFolder
