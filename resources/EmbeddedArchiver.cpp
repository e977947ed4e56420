/*
 * Stages the archiver compiled into the program's Qt resources. writeTo writes each of its files
 * into a folder and gives the program the owner's execute bit, while programBytes returns the
 * program's bytes without writing anything. Both read through resourceBytes, which reports any
 * problem as a VbError. Both catch that error and fill a Failure through failureOf, so callers get
 * an empty result and the reason instead of an exception. The file list and resource folder are
 * chosen per platform at compile time, and the program is always the list's first entry.
 */
#include "EmbeddedArchiver.h"

#include "Main.h"
#include "VbError.h"

#include <QFile>
#include <QResource>

namespace EmbeddedArchiver {

namespace {

#ifdef Q_OS_WIN
// kFiles[0] is the program that programName() names; any later entries are written beside it.
const char* const kFiles[] = {"7z.exe", "7z.dll"};
const char* const kResourceFolder = ":/archiver/win/x64/";
#else
// A single file here: the program itself, which is also kFiles[0].
const char* const kFiles[] = {"7zzs"};
const char* const kResourceFolder = ":/archiver/linux/x64/";
#endif

constexpr auto kMissing = "The archiver is missing from the program";

// Throws VbError, as the file helpers it uses do.
QByteArray resourceBytes(const QString& name)
{
    // Stored uncompressed in the program: its bytes are written from where they lie, not copied first.
    const QResource stored(QString::fromLatin1(kResourceFolder) + name);
    // The fast path needs a valid resource, stored raw, with a non-null data pointer; fromRawData
    // then wraps those bytes without copying them.
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression && stored.data())
        return QByteArray::fromRawData(reinterpret_cast<const char*>(stored.data()), qsizetype(stored.size()));
    // Otherwise the resource is compressed or not seen by QResource, and QFile reads it,
    // decompressed; an open that fails means the program holds no such file.
    QFile resource(QString::fromLatin1(kResourceFolder) + name);
    if (!resource.open(QIODevice::ReadOnly))
        throw VbError(VbError::FileNotFound, QString::fromLatin1(kMissing));
    return resource.readAll();
}

// The archiver could not be staged: the error report's words, the file concerned and the system's error.
Failure failureOf(const VbError& error, const QString& path)
{
    // The words are fixed; the detail comes from the error's description and the code from its
    // systemError().
    Failure failure{QStringLiteral("cannot write the archiver"), path, error.systemError()};
    failure.detail = error.description();
    return failure;
}

} // namespace

QByteArray programBytes(Failure& failure)
{
    try {
        return resourceBytes(programName());
    } catch (const VbError& error) {
        failure = failureOf(error, programName());
        return {};
    }
}

QString programName()
{
    return QString::fromLatin1(kFiles[0]);
}

QString writeTo(const QString& folder, Failure& failure)
{
    // "/tmp/x" becomes "/tmp/x" plus the separator, and a folder that already ends in one is used
    // as given, so the separator is never doubled.
    const QString base = folder.endsWith(Main::separator()) ? folder : folder + Main::separator();
    for (const char* file : kFiles) {
        const QString name = QString::fromLatin1(file);
        const QString target = base + name;
        try {
            // A target that already exists fails staging with FileAlreadyExists instead of being
            // kept or replaced.
            if (Main::PathExists(target))
                throw VbError(VbError::FileAlreadyExists);
            Main::WriteBytesIfMissing(resourceBytes(name), target);
        } catch (const VbError& error) {
            failure = failureOf(error, target);
            // The loop stops at the first file that fails; files written earlier stay in the
            // folder.
            return {};
        }
    }
    const QString program = base + programName();
    // Only the program gets the execute bit; these exact flags leave group and others no access.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

} // namespace EmbeddedArchiver
