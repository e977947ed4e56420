#pragma once

#include <QCursor>
#include <QString>

#include <optional>

// Pointer images shipped beside the program ("drag.ico", "HAND-M.CUR").
namespace PointerFile {

// The folder the images are read from: the application folder.
QString defaultFolder();

// The pointer in folder/fileName; empty when the file is missing or not a readable image. A ".cur"
// file's hot spot is honoured; other images point with their centre.
std::optional<QCursor> load(const QString& folder, const QString& fileName);

} // namespace PointerFile
