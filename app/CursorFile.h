#pragma once

#include <QCursor>
#include <QString>

// Loads a Windows cursor (.cur) or icon (.ico) file as a pointer, with the hot spot the cursor file names.
// Raises VbError 481 "Invalid picture" when the file cannot be read as an image.
QCursor loadCursorFile(const QString& path);
