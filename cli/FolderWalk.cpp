/*
 * Turns the command line's paths into console job rows and reports what folder walks left aside.
 * collect stats each argument by its raw-encoded name. A folder is walked with ArchiveScan, and
 * each file's content decides whether it becomes a row. contentOf judges content by Convert's
 * signature check, then a cab header test, then libarchive's detection. A regular file becomes a
 * row, or a skipped row with its reason. Alongside the rows, collect gathers empty folder
 * arguments and per-folder PassedOver counts, which passedOverLine turns into one sentence.
 */
#include "FolderWalk.h"

#include "ArchiveScan.h"
#include "ArchiveSignature.h"
#include "ConsoleText.h"
#include "Convert.h"
#include "LibarchiveSource.h"
#include "Lifetime.h"
#include "RawNames.h"
#include "UnnamedArchives.h"
#include "VolumeSets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace FolderWalk {

namespace {

constexpr auto kNotRegular = "not a regular file";
constexpr auto kNotUtf8 = "file name is not valid UTF-8";
constexpr auto kAlreadyZip = "already a ZIP";

// stat follows symbolic links, so a link to a folder is walked and a link to a regular file is
// taken as one; the name is given to stat as RawNames encodes it.
bool statPath(const QString& rawName, struct stat& info)
{
    return ::stat(RawNames::encode(rawName).constData(), &info) == 0;
}

// Only path and reason are set; runRow stays 0, which marks a row the console skipped itself.
ConsoleRow skippedRow(const QString& path, const char* reason)
{
    ConsoleRow row;
    row.outcome.path = path;
    row.outcome.reason = QString::fromLatin1(reason);
    return row;
}

// The name's ending as users know the kind by: ".7z", ".tar.gz"; "" for a name without one.
QString suffixOf(const QString& path)
{
    // For "a.TAR.GZ" the suffix is "gz" and the complete base name "a.tar", giving ".tar.gz";
    // "b.7z" gives ".7z"; ".hidden", whose only dot leads, has its whole rest as suffix and gives
    // "".
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix.isEmpty() || suffix == info.fileName().toLower().mid(1))
        return {};
    const QString base = info.completeBaseName().toLower();
    return (base.endsWith(QLatin1String(".tar")) ? QStringLiteral(".tar.") : QStringLiteral(".")) + suffix;
}

bool hasExtension(const QString& path, const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        // The dot is part of the match and case is ignored: "X.RAR" matches "rar", "xrar" does
        // not.
        if (path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isComic(const QString& path)
{
    return hasExtension(path, {QStringLiteral("cbr"), QStringLiteral("cbz")});
}

QString plural(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

Content contentOf(const QString& path)
{
    struct stat info
    {
    };
    // Only regular files are read: opening a FIFO would wait for a writer.
    if (!statPath(path, info) || !S_ISREG(info.st_mode))
        return Content::Other;
    // Only a file the signature check does not recognise is read for the cab header and then
    // handed to libarchive's detection.
    switch (Convert::signatureOf(path)) {
    case Convert::Signature::Rar:
    case Convert::Signature::SevenZip:
        return Content::Archive;
    case Convert::Signature::Zip:
        return Content::Zip;
    case Convert::Signature::Other:
        break;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("MSCF\0\0\0\0", 8))
        return Content::Archive; // cab, which 7-Zip reads
    const Convert::LibarchiveFormat format = Convert::LibarchiveSource::detect(path);
    // A non-zero format family or a compressed stream alone both make the file an archive.
    return format.family != 0 || format.compressed ? Content::Archive : Content::Other;
}

Found collect(const QStringList& paths, const Options& options, Prompts& prompts)
{
    // extensions lists the names that may be jobs and is what UnnamedArchives searches; walked
    // adds cbz, which is searched only because its content may turn out to be RAR or 7z.
    QStringList extensions{QStringLiteral("rar")};
    if (options.cbr)
        extensions.append(QStringLiteral("cbr"));
    // A .cbz found in a folder is a job only when its content is a RAR or 7z archive.
    QStringList walked = extensions;
    if (options.cbr)
        walked.append(QStringLiteral("cbz"));
    Found found;
    for (const QString& path : paths) {
        struct stat info
        {
        };
        if (!statPath(path, info)) {
            found.rows.append(skippedRow(path, Convert::Reason::kNotFound));
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const qsizetype before = found.rows.size();
            bool zipsFound = false;
            PassedOver passed;
            passed.folder = path;
            // A folder whose own path holds non-UTF-8 bytes is not walked; only the
            // UnnamedArchives rows below come from it.
            if (!RawNames::hasRawBytes(path)) {
                // The folder below the argument is read from clean absolute paths, however the argument is
                // spelled ("tree", "./tree/", "../x/tree").
                const QDir top(VolumeSets::cleanPath(path));
                const auto take = [&](const QString& file) {
                    ConsoleRow row;
                    row.outcome.path = file;
                    // With top "/t", a file "/t/sub/deeper/a.rar" gives "sub/deeper"; a file right
                    // in "/t" gives "." and one outside it ".." or "../...", all of which leave
                    // subfolder empty.
                    const QString below = top.relativeFilePath(VolumeSets::cleanPath(QFileInfo(file).path()));
                    if (!below.isEmpty() && below != QLatin1String(".") && below != QLatin1String("..") &&
                        !below.startsWith(QLatin1String("../")))
                        row.subfolder = below;
                    found.rows.append(row);
                };
                if (options.allArchives) {
                    // Content alone decides; a ZIP is what a conversion makes already.
                    for (const QString& file : ArchiveScan::filesInTree(path, QStringLiteral("*"), prompts)) {
                        const Content content = contentOf(file);
                        if (content == Content::Zip)
                            zipsFound = true;
                        // A file with a walked extension is still taken when no reader recognises
                        // its content, so it still becomes a row.
                        if (content == Content::Archive || (content == Content::Other && hasExtension(file, walked)))
                            take(file);
                    }
                } else {
                    // One walk per extension, so rows come grouped in walked's order: all .rar
                    // files, then .cbr, then .cbz.
                    for (const QString& extension : std::as_const(walked)) {
                        for (const QString& file : ArchiveScan::filesInTree(path, extension, prompts)) {
                            // Content decides: a ZIP, whatever its name, is left alone.
                            const Convert::Signature signature = Convert::signatureOf(file);
                            const bool archive =
                                signature == Convert::Signature::Rar || signature == Convert::Signature::SevenZip;
                            // A ZIP under any walked name, or a .cbz that is not RAR or 7z, gives
                            // no row but sets zipsFound, so the folder is not reported as empty.
                            if (signature == Convert::Signature::Zip ||
                                (extension == QLatin1String("cbz") && !archive)) {
                                zipsFound = true;
                                continue;
                            }
                            take(file);
                        }
                    }
                    // What the walk passed over, for the user to hear of it.
                    for (const QString& file : ArchiveScan::filesInTree(path, QStringLiteral("*"), prompts)) {
                        if (hasExtension(file, walked))
                            continue;
                        const Content content = contentOf(file);
                        if (content == Content::Zip) {
                            ++passed.zips;
                        } else if (content == Content::Archive && isComic(file)) {
                            ++passed.comics;
                        } else if (content == Content::Archive) {
                            ++passed.archives;
                            const QString suffix = suffixOf(file);
                            // Each suffix is kept once, in the order first met; an archive without
                            // one adds to the count only.
                            if (!suffix.isEmpty() && !passed.suffixes.contains(suffix))
                                passed.suffixes.append(suffix);
                        }
                        if (Lifetime::stopRequested())
                            break;
                    }
                }
            }
            for (const QString& file : UnnamedArchives::in(path, extensions))
                found.rows.append(skippedRow(file, kNotUtf8));
            // Zero new rows and no ZIP make an empty folder; a folder holding only ZIPs is not
            // listed, and its PassedOver is kept apart from this.
            if (found.rows.size() == before && !zipsFound)
                found.emptyFolders.append(path);
            if (!passed.empty())
                found.passedOver.append(passed);
        } else if (!S_ISREG(info.st_mode)) {
            found.rows.append(skippedRow(path, kNotRegular));
        } else if (!!RawNames::hasRawBytes(path)) {
            found.rows.append(skippedRow(path, kNotUtf8));
        } else if (options.cbr && Convert::signatureOf(path) == Convert::Signature::Zip) {
            // Where content decides, a ZIP is done; otherwise a ZIP named on purpose is converted as any archive.
            ConsoleRow row = skippedRow(path, kAlreadyZip);
            row.nothingLost = true;
            found.rows.append(row);
        } else {
            ConsoleRow row;
            row.outcome.path = path;
            found.rows.append(row);
        }
        // Checked after each argument, so a stop keeps the rows already found and returns them.
        if (Lifetime::stopRequested())
            break;
    }
    return found;
}

// Parts go comics, other archives, then ZIPs. With comics 1, archives 2 (".7z", ".tar.gz") and no
// ZIPs, the line reads "passed over in tree: 1 comic book (.cbr, .cbz; --comic-extension takes
// them), 2 other archives (.7z, .tar.gz; --all-archives takes them)".
QString passedOverLine(const PassedOver& passed)
{
    QStringList parts;
    if (passed.comics > 0)
        parts.append(plural(passed.comics, "comic book", "comic books") +
                     QStringLiteral(" (.cbr, .cbz; --comic-extension takes them)"));
    if (passed.archives > 0) {
        QString part = plural(passed.archives, "other archive", "other archives") + QStringLiteral(" (");
        if (!passed.suffixes.isEmpty())
            part += passed.suffixes.join(QStringLiteral(", ")) + QStringLiteral("; ");
        parts.append(part + QStringLiteral("--all-archives takes them)"));
    }
    if (passed.zips > 0)
        parts.append(plural(passed.zips, "ZIP", "ZIPs") +
                     QLatin1String(passed.zips == 1 ? " left as it is" : " left as they are"));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("passed over in ") + ConsoleText::shown(passed.folder) + QStringLiteral(": ") +
           parts.join(QStringLiteral(", "));
}

} // namespace FolderWalk
