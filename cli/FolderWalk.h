#pragma once

#include "ConsoleRunView.h"

#include <QList>
#include <QString>
#include <QStringList>

class Prompts;

namespace FolderWalk {

struct Options
{
    bool cbr = false;         // --comic-extension: .cbr files, and .cbz files that are really RAR or 7z
    bool allArchives = false; // --all-archives: every file whose content a reader takes, whatever its name
};

// What a folder's walk left aside, by kind: what the user may have meant to convert too.
struct PassedOver
{
    QString folder;       // the folder argument, as given
    int comics = 0;       // .cbr files, and .cbz files that are RAR or 7z, without --comic-extension
    int archives = 0;     // other files a reader takes (.7z, .tar.gz, .cab, ...), without --all-archives
    int zips = 0;         // ZIPs, whatever their name: already what a conversion makes
    QStringList suffixes; // the archives' name endings, each once, in the order found (".7z", ".tar.gz")
    bool empty() const { return comics == 0 && archives == 0 && zips == 0; }
};

struct Found
{
    QList<ConsoleRow> rows;
    QStringList emptyFolders;     // folder arguments that gave no row and held no ZIP
    QList<PassedOver> passedOver; // one per folder argument that passed something over
};

// The rows of every file named and of the archives in every folder tree named, in order. Folders are
// walked as "Add All" walks them, for .rar files (with cbr .cbr and .cbz too; with allArchives every file,
// taken by its content); archives whose path is not UTF-8 and named files that cannot be converted become
// rows skipped with their reason.
Found collect(const QStringList& paths, const Options& options, Prompts& prompts);

// The line that says what a folder's walk passed over and how to take it, "" when nothing was.
QString passedOverLine(const PassedOver& passed);

// What a file is to the converter by its content: an archive a reader takes, a ZIP, or neither.
enum class Content { Archive, Zip, Other };
Content contentOf(const QString& path);

} // namespace FolderWalk
