#include "SevenZipDialect.h"

#include "RawNames.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

namespace SevenZip {

using Convert::ListedEntry;
using Convert::Listing;
using Convert::SourceEntry;
using Convert::Timestamp;

namespace {

// Messages in UTF-8 whatever the console; "*" and "?" in names are plain characters.
const QStringList& commonSwitches()
{
    static const QStringList switches{QStringLiteral("-sccUTF-8"), QStringLiteral("-spd")};
    return switches;
}

// A bare "-p" is the empty password: an encrypted archive fails at once instead of asking.
QStringList passwordSwitch(bool withPassword)
{
    return withPassword ? QStringList{} : QStringList{QStringLiteral("-p")};
}

bool isRar5(const Listing& listing)
{
    return listing.type == QLatin1String("Rar5");
}

std::optional<Timestamp> inLocalTime(const std::optional<Timestamp>& wallClock)
{
    if (!wallClock)
        return std::nullopt;
    const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(wallClock->seconds, QTimeZone::utc());
    const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
    if (!local.isValid())
        return wallClock;
    return Timestamp{local.toSecsSinceEpoch(), wallClock->nanoseconds};
}

} // namespace

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return env;
}

QStringList listArguments(const QString& archive, bool withPassword)
{
    return QStringList{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-bd")} +
           passwordSwitch(withPassword) + commonSwitches() + QStringList{QStringLiteral("--"), archive};
}

QStringList streamArguments(const QString& archive, bool withPassword, const QString& listFile)
{
    QStringList args{QStringLiteral("x"),     QStringLiteral("-so"),   QStringLiteral("-bso0"),
                     QStringLiteral("-bsp0"), QStringLiteral("-bse2"), QStringLiteral("-bd")};
    args += passwordSwitch(withPassword) + commonSwitches();
    if (!listFile.isEmpty())
        args += QStringList{QStringLiteral("-scsUTF-8"), QStringLiteral("-i@") + listFile};
    return args + QStringList{QStringLiteral("--"), archive};
}

QByteArray listFileContent(const QStringList& names)
{
    QByteArray content;
    QSet<QString> seen;
    for (const QString& name : names) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        content += RawNames::encode(name) + '\n';
    }
    return content;
}

QByteArray withoutPrompt(QByteArray messages)
{
    return messages.replace("Enter password:", "");
}

Data dataOf(const Listing& listing, const ListedEntry& entry)
{
    if (entry.folder)
        return Data::None;
    if (entry.alternateStream)
        return Data::Excluded;
    if (entry.hardLink)
        // RAR 5 lists a hard link with its target's size, and "x -so" fails on it ("Data Error").
        return entry.size > 0 ? Data::Excluded : Data::None;
    if (entry.symlink)
        // A RAR 5 link keeps its target in its header; the other formats store it as the link's data.
        return isRar5(listing) ? Data::LinkTarget : Data::Stream;
    if (entry.unixType == 'p' || entry.unixType == 'c' || entry.unixType == 'b' || entry.unixType == 's')
        return entry.size > 0 ? Data::Stream : Data::None;
    return entry.size > 0 ? Data::Stream : Data::None;
}

bool crcApplies(const Listing& listing, const ListedEntry& entry)
{
    if (!entry.crc)
        return false;
    if (isRar5(listing) && *entry.crc == 0 && entry.size > 0 && (entry.symlink || !entry.copyOf.isEmpty()))
        return false;
    return true;
}

SourceEntry sourceEntry(const ListedEntry& entry)
{
    SourceEntry e;
    e.name = RawNames::encode(entry.path);
    if (entry.backslashSeparators)
        e.name.replace('\\', '/');
    if (entry.folder)
        e.type = SourceEntry::Type::Folder;
    else if (entry.symlink)
        e.type = SourceEntry::Type::Symlink;
    else if (entry.hardLink)
        e.type = SourceEntry::Type::HardLink;
    else if (entry.unixType == 'p')
        e.type = SourceEntry::Type::Fifo;
    else if (entry.unixType == 'c')
        e.type = SourceEntry::Type::CharDevice;
    else if (entry.unixType == 'b')
        e.type = SourceEntry::Type::BlockDevice;
    else if (entry.unixType == 's')
        e.type = SourceEntry::Type::Socket;
    e.size = entry.size > 0 ? entry.size : 0;
    e.mode = entry.mode;
    if (entry.zonelessTimes) {
        e.modified = inLocalTime(entry.modified);
        e.accessed = inLocalTime(entry.accessed);
        e.created = inLocalTime(entry.created);
    } else {
        e.modified = entry.modified;
        e.accessed = entry.accessed;
        e.created = entry.created;
    }
    e.comment = entry.comment;
    if (entry.symlink)
        e.linkTarget = RawNames::encode(entry.linkTarget);
    else if (entry.hardLink)
        e.linkTarget = RawNames::encode(entry.copyOf);
    e.crc32 = entry.crc;
    e.encrypted = entry.encrypted;
    return e;
}

} // namespace SevenZip
