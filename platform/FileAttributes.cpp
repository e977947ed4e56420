#include "FileAttributes.h"

#include <QFile>

#include <sys/stat.h>

namespace FileAttributes {

std::optional<int> of(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct stat linkInfo
    {
    };
    if (::lstat(native.constData(), &linkInfo) != 0)
        return std::nullopt;

    int value = 0;
    struct stat info = linkInfo;
    if (S_ISLNK(linkInfo.st_mode)) {
        value |= kReparsePoint;
        if (::stat(native.constData(), &info) != 0)
            info = linkInfo; // dangling: only the link itself
    }
    if (S_ISDIR(info.st_mode))
        value |= kDirectory;
    else if (S_ISREG(info.st_mode))
        value |= kArchive;
    if (!S_ISLNK(info.st_mode) && !(info.st_mode & S_IWUSR))
        value |= kReadOnly;

    // The name is the last component; a trailing separator belongs to the folder, not to the name.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        value |= kHidden;
    return value;
}

} // namespace FileAttributes
