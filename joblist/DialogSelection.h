#pragma once

#include <QString>
#include <QStringList>

// What "Add RAR File(s)" makes of the files chosen in the open dialog.
namespace DialogSelection {

// The dialog hands back at most this many characters: the folder, then each name, separated by NULs.
inline constexpr qsizetype kResultLimit = 30000;

inline constexpr auto kTitle = "Add File(s) - Hold Ctrl to select multiple files";
inline constexpr auto kFilterName = "RAR Files (*.rar,*.r0*)";
inline constexpr auto kTooManyFiles = "You've selected too many files to add.\r\r"
                                      "Please try adding via the \"Add All\" button.";

// The patterns of the dialog's first filter entry, the RAR archives.
QStringList patterns();

// The further entries: comic books, every archive the converter reads, and all files.
inline constexpr auto kComicFilterName = "Comic books (*.cbr, *.cbz)";
inline constexpr auto kArchivesFilterName = "All archives";
inline constexpr auto kAllFilesFilterName = "All files (*)";
QStringList comicPatterns();
QStringList archivePatterns();

// The text the dialog returns for the chosen paths: one path alone; for several, the folder of the first
// (without a final separator, the root keeps its own), then each name (a path in another folder whole),
// NUL-separated.
QString resultText(const QStringList& chosen);

struct Rows
{
    bool tooManyFiles = false; // nothing is to be added
    QStringList rows;
};

// One file: the path as returned. Several: folder + separator + name, normalised, in the dialog's order.
// Past the dialog's limit: tooManyFiles and no rows.
Rows rowsFor(const QStringList& chosen);

} // namespace DialogSelection
