/*
 * Builds the user-facing reason of a Failure and words errno values with the C library's strerror
 * text.
 */
#include "Failure.h"

#include <cstring>

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Failure::reason() const
{
    QString text = what;
    if (!entry.isEmpty()) {
        // Example: what "damaged or incomplete", fault "CRC failed" and entry "a.txt" give
        // "damaged or incomplete: CRC failed in a.txt"; without a fault, that part is simply
        // dropped.
        text += QStringLiteral(": ") + (fault.isEmpty() ? QString() : fault + QLatin1Char(' ')) +
                QStringLiteral("in ") + entry;
        if (!volume.isEmpty())
            text += QStringLiteral(", which starts in ") + volume;
    } else if (!volume.isEmpty()) {
        text += QStringLiteral(": ") + volume;
    }
    if (systemError == 0)
        return text;
    const QString words = systemErrorText(systemError);
    // A reason that already ends in the system's words says them once.
    return text.endsWith(words) ? text : text + QStringLiteral(": ") + words;
}
