#pragma once

#include <QString>

// How the adding operations join a folder and a file name into the text of a row.
namespace RowPath {

// folder + separator + name, as it comes: a folder ending in a separator gives a doubled one.
QString joined(const QString& folder, const QString& name);

// joined() with doubled separators collapsed (Main::NormalizeBackslashes). On Windows a leading pair opens
// a network path and is kept; elsewhere a leading run of separators is the root and becomes one, so that
// a file in the root folder reads "/name" and every other path keeps its usual form.
QString normalized(const QString& folder, const QString& name);

} // namespace RowPath
