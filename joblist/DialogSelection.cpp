/*
 * Turns the file dialog's choice into job list rows and supplies the dialog's filter patterns.
 * resultText builds the text the dialog hands back: the folder, then names each after a NUL.
 * rowsFor checks that text's length against kResultLimit before making any rows, so a choice whose
 * text is too long gives no rows at all.
 */
#include "DialogSelection.h"

#include "Main.h"
#include "RowPath.h"

namespace DialogSelection {

namespace {

// The folder part as the dialog gives it: no final separator, except for the root.
QString folderOf(const QString& path)
{
    QString folder = Main::GetFolderPart(path);
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

} // namespace

QStringList patterns()
{
    return {QStringLiteral("*.rar"), QStringLiteral("*.r0*")};
}

QStringList comicPatterns()
{
    return {QStringLiteral("*.cbr"), QStringLiteral("*.cbz")};
}

QStringList archivePatterns()
{
    // What 7-Zip and libarchive open, by the names such files usually carry.
    QStringList all = patterns() + comicPatterns();
    for (const char* extension : {"zip",     "7z",  "tar",  "tgz", "tar.gz", "tbz2", "tar.bz2", "txz", "tar.xz", "tzst",
                                  "tar.zst", "gz",  "bz2",  "xz",  "zst",    "lz",   "lzma",    "lzh", "lha",    "arj",
                                  "cab",     "iso", "cpio", "ar",  "deb",    "rpm",  "xar",     "wim", "z"})
        all.append(QStringLiteral("*.") + QLatin1String(extension));
    return all;
}

QString resultText(const QStringList& chosen)
{
    // An empty choice gives an empty text, since value(0) on an empty list returns an empty
    // string; a single path comes back whole.
    if (chosen.size() <= 1)
        return chosen.value(0);
    const QString folder = folderOf(chosen.first());
    QString text = folder;
    for (const QString& path : chosen) {
        // For /a/x.rar and /b/y.rar the text is "/a", NUL, "x.rar", NUL, "/b/y.rar", because a
        // path outside the first one's folder stays whole.
        text += QChar(0);
        text += folderOf(path) == folder ? Main::GetFileName(path) : path;
    }
    return text;
}

Rows rowsFor(const QStringList& chosen)
{
    Rows result;
    if (resultText(chosen).size() > kResultLimit) {
        result.tooManyFiles = true;
        return result;
    }
    // A single path is kept exactly as chosen, without the normalising that several paths get
    // below.
    if (chosen.size() == 1) {
        result.rows = chosen;
        return result;
    }
    for (const QString& path : chosen)
        result.rows.append(RowPath::normalized(folderOf(path), Main::GetFileName(path)));
    return result;
}

} // namespace DialogSelection
