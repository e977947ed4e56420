/*
 * Builds VbError values: the constructor fills an empty description with the number's standard
 * text, and fromSystem maps an errno to a number while keeping the errno and the system's own
 * text.
 */
#include "VbError.h"

#include "Failure.h"

#include <cerrno>

VbError::VbError(int number, QString description)
    : m_number(number)
    , m_description(description.isEmpty() ? standardDescription(number) : std::move(description))
    , m_what(m_description.toUtf8())
{
}

VbError VbError::fromSystem(int error)
{
    // Any errno not listed below keeps this number: EIO, for one, gives 75.
    int number = PathFileAccessError;
    switch (error) {
    case ENOENT:
        number = FileNotFound;
        break;
    case EACCES:
    case EPERM:
        number = PermissionDenied;
        break;
    case EEXIST:
        number = FileAlreadyExists;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        number = DiskFull;
        break;
    default:
        break;
    }
    VbError e(number, systemErrorText(error));
    e.m_systemError = error;
    return e;
}

QString VbError::standardDescription(int number)
{
    switch (number) {
    case InvalidProcedureCall:
        return QStringLiteral("Invalid procedure call or argument");
    case TypeMismatch:
        return QStringLiteral("Type mismatch");
    case UserInterrupt:
        return QStringLiteral("User interrupt occurred");
    case BadFileNameOrNumber:
        return QStringLiteral("Bad file name or number");
    case FileNotFound:
        return QStringLiteral("File not found");
    case FileAlreadyExists:
        return QStringLiteral("File already exists");
    case PermissionDenied:
        return QStringLiteral("Permission denied");
    case PathFileAccessError:
        return QStringLiteral("Path/File access error");
    case PathNotFound:
        return QStringLiteral("Path not found");
    case DiskFull:
        return QStringLiteral("Disk full");
    default:
        // Numbers not listed, such as 0 or 9, all share this text.
        return QStringLiteral("Application-defined or object-defined error");
    }
}
