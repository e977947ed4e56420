#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QString>

#include <memory>

class LockedFolder;

namespace Convert {

// The private folder in the output folder that a ZIP is written into before it takes its name, and the
// one file it holds.
inline constexpr auto kPendingFolderPrefix = ".ferrowick-";
inline constexpr auto kPendingZipName = "pending.zip";

// Makes the pending folder in outFolder; failure says why when it cannot.
std::unique_ptr<LockedFolder> makePendingFolder(const QString& outFolder, Failure& failure);

// Removes from outputFolder the private folders and the name claims that conversions killed before their end
// left there (never one a running conversion uses).
void removeStalePending(const QString& outputFolder);

// How many names a job's ZIP may try: "<base>.zip" and the numbered ones after it.
inline constexpr int kMaxZipCandidates = 9999;

// The ZIP name beside others: "<base>.zip", then "<base> (2).zip", "<base> (3).zip", ...; a base that would
// make the name longer than longestName bytes is shortened, by whole UTF-8 characters.
QString zipCandidate(const QString& folder, const QString& base, int attempt,
                     const QString& extension = QStringLiteral(".zip"), qsizetype longestName = 255);

// Gives the pending ZIP the modification time of source (to the nanosecond the file system keeps), so that a
// folder sorted by date still sorts by the archives' dates.
Failure keepSourceTime(const QString& pendingZip, const QString& source);

// Gives the pending ZIP the first free name of "<base><extension>", "<base> (2)<extension>", ... in
// outFolder, never over a taken one; zipPath is the name it took.
Failure publishZip(const QString& pendingZip, const QString& outFolder, const QString& baseName,
                   const QString& extension, QString& zipPath);

// A folder's path without the separators at its end (the root keeps its own).
QString withoutTrailingSeparators(QString folder);

} // namespace Convert
