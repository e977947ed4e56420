#pragma once

#include <QString>
#include <QStringList>

// Archives in a folder tree that the folder walk cannot name: their path is not valid UTF-8, so the walk,
// which works on decoded names, leaves them out. The console lists them as skipped instead of losing them.
namespace UnnamedArchives {

// Raw names (RawNames) of the regular files below folder (a raw name too) whose path is not valid UTF-8
// and whose name ends in one of the extensions (".rar", any letter case), not hidden and not starting
// with "~", as the walk would have taken them. Follows links to folders, each folder once.
QStringList in(const QString& folder, const QStringList& extensions);

} // namespace UnnamedArchives
