#include "EmbeddedArchiver.h"

#include "Main.h"
#include "VbError.h"

#include <QFile>
#include <QResource>

namespace EmbeddedArchiver {

namespace {

#ifdef Q_OS_WIN
const char* const kFiles[] = {"7z.exe", "7z.dll"};
const char* const kResourceFolder = ":/archiver/win/x64/";
#else
const char* const kFiles[] = {"7zzs"};
const char* const kResourceFolder = ":/archiver/linux/x64/";
#endif

QByteArray resourceBytes(const QString& name)
{
    // Stored uncompressed in the program: its bytes are written from where they lie, not copied first.
    const QResource stored(QString::fromLatin1(kResourceFolder) + name);
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression && stored.data())
        return QByteArray::fromRawData(reinterpret_cast<const char*>(stored.data()), qsizetype(stored.size()));
    QFile resource(QString::fromLatin1(kResourceFolder) + name);
    if (!resource.open(QIODevice::ReadOnly))
        throw VbError(VbError::FileNotFound, QStringLiteral("The archiver is missing from the program"));
    return resource.readAll();
}

} // namespace

QByteArray programBytes()
{
    return resourceBytes(programName());
}

QString programName()
{
    return QString::fromLatin1(kFiles[0]);
}

QString writeTo(const QString& folder)
{
    const QString base = folder.endsWith(Main::separator()) ? folder : folder + Main::separator();
    for (const char* file : kFiles) {
        const QString name = QString::fromLatin1(file);
        const QString target = base + name;
        if (Main::PathExists(target))
            throw VbError(VbError::FileAlreadyExists);
        Main::WriteBytesIfMissing(resourceBytes(name), target);
    }
    const QString program = base + programName();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

} // namespace EmbeddedArchiver
