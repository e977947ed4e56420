#include "ArchiveListing.h"

#include "RawNames.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <climits>
#include <utility>

namespace Convert {

namespace {

// A listing's messages are kept for the reasons read from them; beyond this they are repetition.
constexpr qsizetype kMessagesLimit = 256 * 1024;

// The longest comment the archiver shows (RAR 5: under 1 MiB; ZIP: 64 KiB), as printed, with room for each
// byte to have become three.
constexpr qsizetype kLongestShownComment = 3 * (qsizetype(1) << 20) + 4096;

// A comment shown as a block ends with "}" and a blank line.
bool endsBlock(const QByteArray& text)
{
    return text.endsWith("}\n\n") && (text.size() == 3 || text.at(text.size() - 4) == '\n');
}

// "Key = value"; the value may hold " = " itself, the key never does.
bool splitProperty(QByteArrayView line, QByteArrayView& key, QByteArrayView& value)
{
    const qsizetype at = line.indexOf(QByteArrayView(" = "));
    if (at > 0) {
        key = line.first(at);
        value = line.sliced(at + 3);
        return true;
    }
    if (line.endsWith(" =")) {
        key = line.chopped(2);
        value = {};
        return true;
    }
    return false;
}

// Names need not be UTF-8 (old archives keep them in a code page); decoded so that each stays exact.
QString name(QByteArrayView value)
{
    return RawNames::decode(value.toByteArray());
}

qint64 number(QByteArrayView value, int base = 10)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok, base);
    return ok && !value.isEmpty() ? n : -1;
}

// The last blank-separated word, and the first.
QByteArrayView lastWord(QByteArrayView value)
{
    const qsizetype at = value.lastIndexOf(' ');
    return at < 0 ? value : value.sliced(at + 1);
}

QByteArrayView firstWord(QByteArrayView value)
{
    const qsizetype at = value.indexOf(' ');
    return at < 0 ? value : value.first(at);
}

// "2024-01-02 03:04:05" with up to nine more digits of the second after a point; read as UTC.
std::optional<Timestamp> timestamp(QByteArrayView value)
{
    if (value.size() < 19 || value.at(4) != '-' || value.at(7) != '-' || value.at(10) != ' ' || value.at(13) != ':' ||
        value.at(16) != ':')
        return std::nullopt;
    const auto field = [&](qsizetype from, qsizetype length) { return number(value.sliced(from, length)); };
    const QDate date(int(field(0, 4)), int(field(5, 2)), int(field(8, 2)));
    const qint64 hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    quint32 nanoseconds = 0;
    if (value.size() > 19) {
        const QByteArrayView fraction = value.sliced(20);
        if (value.at(19) != '.' || fraction.isEmpty() || fraction.size() > 9)
            return std::nullopt;
        for (qsizetype i = 0; i < 9; ++i) {
            const char digit = i < fraction.size() ? fraction.at(i) : '0';
            if (digit < '0' || digit > '9')
                return std::nullopt;
            nanoseconds = nanoseconds * 10 + quint32(digit - '0');
        }
    }
    constexpr qint64 kEpochDay = 2440588; // the Julian day of 1970-01-01
    const qint64 seconds = (date.toJulianDay() - kEpochDay) * 86400 + hour * 3600 + minute * 60 + second;
    return Timestamp{seconds, nanoseconds};
}

// "-rwsr-xr-x" as ls prints it: the type letter and the 12 permission bits.
bool unixMode(QByteArrayView text, char& type, quint16& mode)
{
    if (text.size() != 10 || !QByteArrayView("-dlpcbs0").contains(text.at(0)))
        return false;
    quint16 bits = 0;
    for (int who = 0; who < 3; ++who) {
        const QByteArrayView rwx = text.sliced(1 + who * 3, 3);
        const int shift = (2 - who) * 3;
        const char special = who == 2 ? 't' : 's';
        const char specialAlone = who == 2 ? 'T' : 'S'; // the special bit without x
        if (rwx.at(0) == 'r')
            bits |= 04 << shift;
        else if (rwx.at(0) != '-')
            return false;
        if (rwx.at(1) == 'w')
            bits |= 02 << shift;
        else if (rwx.at(1) != '-')
            return false;
        const char x = rwx.at(2);
        if (x == 'x' || x == special)
            bits |= 01 << shift;
        else if (x != '-' && x != specialAlone)
            return false;
        if (x == special || x == specialAlone)
            bits |= quint16(who == 0 ? 04000 : who == 1 ? 02000 : 01000);
    }
    type = text.at(0);
    mode = bits;
    return true;
}

// Formats whose listings carry a comment of the archive's own in the "Comment" field (tar puts its own
// bookkeeping there).
bool keepsComments(const QString& type)
{
    return type == QLatin1String("zip") || type == QLatin1String("Rar5") || type == QLatin1String("Rar") ||
           type == QLatin1String("7z");
}

void applyEntryProperty(ListedEntry& entry, const QString& type, QByteArrayView key, QByteArrayView value)
{
    if (key == "Path") {
        entry.path = name(value);
    } else if (key == "Folder") {
        entry.folder = value == "+";
    } else if (key == "Size") {
        entry.size = number(value);
    } else if (key == "CRC") {
        const qint64 crc = number(value, 16);
        if (crc >= 0 && crc <= 0xFFFFFFFFLL)
            entry.crc = quint32(crc);
    } else if (key == "Attributes") {
        // Windows letters, a blank, then the Unix mode when the archive has one: "A -rw-r--r--".
        const QByteArrayView mode = lastWord(value);
        if (mode.size() == 10 && mode.startsWith('l'))
            entry.symlink = true;
        quint16 bits = 0;
        if (unixMode(mode, entry.unixType, bits))
            entry.mode = bits;
        // Some formats (7z) print no "Folder" line; their folders carry the D attribute.
        const QByteArrayView letters = firstWord(value);
        if ((letters.size() < 10 && letters.contains('D')) || (mode.size() == 10 && mode.startsWith('d')))
            entry.folder = true;
    } else if (key == "Symbolic Link") {
        entry.linkTarget = name(value);
        if (!value.isEmpty())
            entry.symlink = true;
    } else if (key == "Mode") {
        quint16 bits = 0;
        if (unixMode(value, entry.unixType, bits))
            entry.mode = bits;
    } else if (key == "Modified") {
        entry.modified = timestamp(value);
    } else if (key == "Accessed") {
        entry.accessed = timestamp(value);
    } else if (key == "Created") {
        entry.created = timestamp(value);
    } else if (key == "Characteristics") {
        // A ZIP entry's times are UTC only in an NTFS or extended-timestamp field.
        if (type != QLatin1String("zip"))
            return;
        for (const QByteArray& word : value.toByteArray().split(' ')) {
            if (word == "NTFS" || word == "UT" || word.startsWith("UT:"))
                entry.zonelessTimes = false;
        }
    } else if (key == "Comment") {
        if (keepsComments(type))
            entry.comment = value.toByteArray();
    } else if (key == "Host OS") {
        if (type == QLatin1String("zip"))
            entry.backslashSeparators = value == "FAT" || value == "HPFS" || value == "NTFS" || value == "VFAT";
    } else if (key == "Hard Link" || key == "Copy Link") {
        if (!value.isEmpty()) {
            entry.copyOf = name(value);
            entry.hardLink = key == "Hard Link";
        }
    } else if (key == "Alternate Stream") {
        entry.alternateStream = value == "+";
    } else if (key == "Encrypted") {
        entry.encrypted = value == "+";
    } else if (key == "Volume Index") {
        const qint64 index = number(value);
        if (index >= 0 && index <= INT_MAX)
            entry.volumeIndex = int(index);
    }
}

} // namespace

void ListingReader::feed(const QByteArray& bytes)
{
    qsizetype from = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', from)) {
        const QByteArrayView piece(bytes.constData() + from, end - from);
        if (m_partial.isEmpty()) {
            line(piece);
        } else {
            m_partial.append(piece);
            line(m_partial);
            m_partial.clear();
        }
        from = end + 1;
    }
    m_partial.append(bytes.constData() + from, bytes.size() - from);
}

Listing ListingReader::finish()
{
    if (!m_partial.isEmpty()) {
        line(m_partial);
        m_partial.clear();
    }
    flush();
    settle();
    endComment();
    if (!keepsComments(m_listing.type))
        m_listing.comment.clear();
    m_section = Section::Preamble;
    return std::exchange(m_listing, {});
}

void ListingReader::flush()
{
    if (m_entry && !m_entry->path.isEmpty()) {
        if (m_unsettled)
            m_heldEntries.append(std::move(*m_entry));
        else if (onEntry)
            onEntry(std::move(*m_entry));
        else
            m_listing.entries.append(std::move(*m_entry));
    }
    m_entry.reset();
}

void ListingReader::message(QByteArrayView bytes)
{
    if (m_messages.size() + m_heldMessages.size() < kMessagesLimit)
        (m_unsettled ? m_heldMessages : m_messages).append(bytes).append('\n');
}

// What followed the comment's last possible end was the listing after all.
void ListingReader::settle()
{
    if (!m_unsettled)
        return;
    m_unsettled = false;
    endComment();
    m_messages.append(m_heldMessages);
    QList<ListedEntry> held = std::exchange(m_heldEntries, {});
    for (ListedEntry& entry : held) {
        if (onEntry)
            onEntry(std::move(entry));
        else
            m_listing.entries.append(std::move(entry));
    }
    m_heldText.clear();
    m_heldMessages.clear();
}

void ListingReader::endComment()
{
    if (m_comment != Comment::Lines) {
        m_comment = Comment::None;
        return;
    }
    m_comment = Comment::None;
    QByteArray& comment = m_listing.comment;
    while (comment.endsWith("\n\n"))
        comment.chop(1);
    if (!comment.endsWith("}\n"))
        return;
    comment.chop(2);
    // The archiver shows a comment with a line break as a block and ends its last line itself: a comment
    // of one line in a block had its break at the end. Whether a longer one did is not shown.
    if (comment.endsWith('\n'))
        comment.chop(1);
    if (!comment.contains('\n'))
        comment.append('\n');
}

// Lines end with a line feed alone: a carriage return before it is the value's own (a name's last byte).
void ListingReader::line(QByteArrayView bytes)
{
    if (m_section == Section::Archive && m_comment != Comment::None) {
        if (m_comment == Comment::Lines) {
            // Only "}", a blank line and the line of dashes can end the block; the same lines inside the
            // comment are its text.
            if (bytes == "----------" && endsBlock(m_listing.comment)) {
                m_unsettled = true;
                m_section = Section::Entries;
                return;
            }
            m_listing.comment.append(bytes).append('\n');
            return;
        }
        if (m_comment == Comment::Opened && bytes == "{") {
            m_comment = Comment::Lines;
            return;
        }
        endComment();
    }
    if (m_unsettled) {
        if (bytes == "----------" && endsBlock(m_heldText)) {
            // Another end: all since the last one was the comment's.
            m_listing.comment.append("----------\n").append(m_heldText);
            m_heldText.clear();
            m_heldEntries.clear();
            m_heldMessages.clear();
            m_entry.reset();
            return;
        }
        m_heldText.append(bytes).append('\n');
        if (m_heldText.size() > kLongestShownComment)
            settle();
    }
    if (m_section != Section::Entries || (!bytes.isEmpty() && !bytes.contains(QByteArrayView(" ="))))
        message(bytes);
    if (m_section == Section::Preamble) {
        if (bytes == "--")
            m_section = Section::Archive;
        return;
    }
    QByteArrayView key, value;
    if (m_section == Section::Archive) {
        if (bytes == "----------") {
            m_section = Section::Entries;
            return;
        }
        if (!splitProperty(bytes, key, value))
            return;
        if (key == "Type") {
            m_listing.type = name(value);
        } else if (key == "Volume Index") {
            const qint64 index = number(value);
            if (index >= 0 && index <= INT_MAX)
                m_listing.volumeIndex = int(index);
        } else if (key == "Multivolume") {
            m_listing.multivolume = value == "+";
        } else if (key == "Volumes") {
            const qint64 volumes = number(value);
            if (volumes >= 0 && volumes <= INT_MAX)
                m_listing.volumes = int(volumes);
        } else if (key == "Comment") {
            // Every format's comment is followed to its end, kept or not: its lines are not the listing's.
            m_listing.comment = value.toByteArray();
            m_comment = Comment::Opened;
        } else if (key == "ERROR" && value.startsWith("Missing volume : ")) {
            m_listing.missingVolume = name(value.sliced(qstrlen("Missing volume : ")));
        }
        return;
    }
    if (m_keep == Keep::ArchiveOnly)
        return;
    if (bytes.isEmpty()) {
        flush();
        return;
    }
    if (!splitProperty(bytes, key, value))
        return;
    if (key == "Path") {
        flush();
        m_entry.emplace();
        // RAR 4 and DOS times in a ZIP are kept without a zone.
        m_entry->zonelessTimes = m_listing.type == QLatin1String("Rar") || m_listing.type == QLatin1String("zip");
    }
    if (m_entry)
        applyEntryProperty(*m_entry, m_listing.type, key, value);
}

Listing parseListing(const QByteArray& output)
{
    ListingReader reader;
    reader.feed(output);
    return reader.finish();
}

} // namespace Convert
