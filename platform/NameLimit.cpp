#include "NameLimit.h"

#include <QFile>

#include <climits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace NameLimit {

qsizetype longestName(const QString& folder)
{
#ifdef Q_OS_UNIX
    const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (longest > 0)
        return qsizetype(longest);
    return NAME_MAX;
#else
    Q_UNUSED(folder);
    return 255;
#endif
}

QByteArray cut(const QByteArray& name, qsizetype maxBytes)
{
    if (name.size() <= maxBytes)
        return name;
    const qsizetype limit = qMax<qsizetype>(maxBytes, 0);
    // A continuation byte (10xxxxxx) at the cut belongs to the character begun before it; a sequence has
    // at most three, and a longer run is not UTF-8 anyway.
    qsizetype end = limit;
    while (end > 0 && limit - end < 3 && (uchar(name.at(end)) & 0xC0) == 0x80)
        --end;
    return name.left((uchar(name.at(end)) & 0xC0) == 0x80 ? limit : end);
}

} // namespace NameLimit
