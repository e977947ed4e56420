/*
 * Reads a password file through StoppableIo, turns a failed read into a usage error and splits the
 * content into one password per non-empty line.
 */
#include "PasswordFile.h"

#include "ConsoleText.h"
#include "Failure.h"
#include "RawNames.h"
#include "StoppableIo.h"

#include <QByteArray>

#include <cerrno>

namespace PasswordFile {

Read read(const QString& rawName)
{
    Read read;
    QByteArray content;
    int errorNumber = 0;
    switch (StoppableIo::readAll(RawNames::encode(rawName), content, errorNumber)) {
    case StoppableIo::Status::Done:
        break;
    case StoppableIo::Status::Stopped:
        read.stopped = true;
        return read;
    case StoppableIo::Status::Failed:
        // A folder gets its own message; every other failure names the file and the system's error
        // text.
        read.error = errorNumber == EISDIR
                         ? QStringLiteral("--password-file names a folder, not a file: ") + ConsoleText::shown(rawName)
                         : QStringLiteral("cannot read the password file %1: %2")
                               .arg(ConsoleText::shown(rawName), systemErrorText(errorNumber));
        return read;
    }
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    // Splitting on LF, then dropping one trailing CR, takes both LF and CRLF files; a final
    // newline leaves an empty last piece, skipped like any empty line.
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            read.passwords.append(QString::fromUtf8(line));
        // Each line's bytes, and then the whole buffer, are overwritten with zeros once decoded.
        line.fill('\0');
    }
    content.fill('\0');
    return read;
}

} // namespace PasswordFile
