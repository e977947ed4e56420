#include "Publish.h"

#include "Convert.h"
#include "LockedFolder.h"
#include "Main.h"
#include "NameClaim.h"
#include "NameLimit.h"
#include "NoReplaceRename.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Convert {

QString withoutTrailingSeparators(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(Main::separator())))
        folder.chop(1);
    return folder;
}

std::unique_ptr<LockedFolder> makePendingFolder(const QString& outFolder, Failure& failure)
{
    auto pending = std::make_unique<LockedFolder>(outFolder, QLatin1String(kPendingFolderPrefix));
    if (!pending->isValid())
        failure = {QString::fromLatin1(Reason::kCannotWriteZip), outFolder, pending->error()};
    return pending;
}

void removeStalePending(const QString& outputFolder)
{
    LockedFolder::removeStale(withoutTrailingSeparators(outputFolder), QLatin1String(kPendingFolderPrefix),
                              [](const QByteArray& name) { return name == kPendingZipName; });
    NameClaim::removeStale(withoutTrailingSeparators(outputFolder));
}

QString zipCandidate(const QString& folder, const QString& base, int attempt, const QString& extension,
                     qsizetype longestName)
{
    const QByteArray suffix =
        QFile::encodeName(attempt <= 1 ? extension : QStringLiteral(" (%1)%2").arg(attempt).arg(extension));
    const QByteArray stem = NameLimit::cut(QFile::encodeName(base), longestName - suffix.size());
    return folder + QLatin1Char('/') + QFile::decodeName(stem + suffix);
}

Failure keepSourceTime(const QString& pendingZip, const QString& source)
{
    struct stat info
    {
    };
    // A source gone meanwhile (another run moved it to the trash) is no fault of the ZIP.
    if (::stat(QFile::encodeName(source).constData(), &info) != 0)
        return errno == ENOENT ? Failure{QString::fromLatin1(Reason::kNotFound)}
                               : Failure{QString::fromLatin1(Reason::kCannotWriteZip), source, errno};
    // The access time is the read-back's; only the modification time speaks for the source.
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (::utimensat(AT_FDCWD, QFile::encodeName(pendingZip).constData(), times, 0) != 0)
        return {QString::fromLatin1(Reason::kCannotWriteZip), pendingZip, errno};
    return {};
}

Failure publishZip(const QString& pendingZip, const QString& outFolder, const QString& baseName,
                   const QString& extension, QString& zipPath)
{
    // One atomic move that fails on a taken name: a run racing for the same name takes the next one, and
    // nothing is ever copied over a name.
    const qsizetype longestName = NameLimit::longestName(outFolder);
    for (int attempt = 1; attempt <= kMaxZipCandidates; ++attempt) {
        const QString candidate = zipCandidate(outFolder, baseName, attempt, extension, longestName);
        const NoReplaceRename::Result moved = NoReplaceRename::move(pendingZip, candidate);
        if (moved.outcome == NoReplaceRename::Outcome::NameTaken)
            continue;
        if (moved.outcome != NoReplaceRename::Outcome::Done)
            return {QString::fromLatin1(Reason::kCannotWriteZip), candidate, moved.errorNumber};
        zipPath = candidate;
        return {};
    }
    return {QString::fromLatin1(Reason::kCannotWriteZip), outFolder};
}

} // namespace Convert
