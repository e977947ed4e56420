/*
 * Chooses the temporary folder: the first of TEMP, TMPDIR and the system folder that is usable,
 * returned as a clean absolute path, or empty when none is usable; tests can replace the system
 * folder.
 */
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TempFolder {

namespace {

QString g_systemFolderForTests;

QString systemFolder()
{
    // An empty override means none is set.
    if (!g_systemFolderForTests.isEmpty())
        return g_systemFolderForTests;
#ifdef Q_OS_UNIX
    return QStringLiteral("/tmp");
#else
    return QDir::tempPath();
#endif
}

bool usable(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // A file system root is never taken, even when writable.
    if (QDir(absolute).isRoot())
        return false;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(absolute);
    struct stat info
    {
    };
    // Creating entries in a folder needs both write and search permission.
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(native.constData(), W_OK | X_OK) == 0;
#else
    const QFileInfo info(absolute);
    return info.isDir() && info.isWritable();
#endif
}

} // namespace

QString path()
{
    const QString candidates[] = {qEnvironmentVariable("TEMP"), qEnvironmentVariable("TMPDIR"), systemFolder()};
    for (const QString& candidate : candidates) {
        if (usable(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return {};
}

void setSystemFolderForTests(const QString& folder)
{
    g_systemFolderForTests = folder;
}

} // namespace TempFolder
