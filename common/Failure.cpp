#include "Failure.h"

#include <cstring>

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Failure::reason() const
{
    if (systemError == 0)
        return what;
    const QString words = systemErrorText(systemError);
    // A reason that already ends in the system's words says them once.
    return what.endsWith(words) ? what : what + QStringLiteral(": ") + words;
}
