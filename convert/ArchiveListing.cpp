#include "ArchiveListing.h"

#include "RawNames.h"

#include <climits>
#include <utility>

namespace Convert {

namespace {

// A listing's messages are kept for the reasons read from them; beyond this they are repetition.
constexpr qsizetype kMessagesLimit = 256 * 1024;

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

void applyEntryProperty(ListedEntry& entry, QByteArrayView key, QByteArrayView value)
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
        // Some formats (7z) print no "Folder" line; their folders carry the D attribute.
        const QByteArrayView letters = firstWord(value);
        if ((letters.size() < 10 && letters.contains('D')) || (mode.size() == 10 && mode.startsWith('d')))
            entry.folder = true;
    } else if (key == "Symbolic Link") {
        entry.linkTarget = name(value);
        if (!value.isEmpty())
            entry.symlink = true;
    } else if (key == "Hard Link" || key == "Copy Link") {
        if (!value.isEmpty())
            entry.copyOf = name(value);
    } else if (key == "Alternate Stream") {
        entry.alternateStream = value == "+";
    } else if (key == "Encrypted") {
        entry.encrypted = value == "+";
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
    m_section = Section::Preamble;
    return std::exchange(m_listing, {});
}

void ListingReader::flush()
{
    if (m_entry && !m_entry->path.isEmpty()) {
        if (onEntry)
            onEntry(std::move(*m_entry));
        else
            m_listing.entries.append(std::move(*m_entry));
    }
    m_entry.reset();
}

void ListingReader::line(QByteArrayView bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (m_section != Section::Entries || (!bytes.isEmpty() && !bytes.contains(QByteArrayView(" =")))) {
        if (m_messages.size() < kMessagesLimit)
            m_messages.append(bytes).append('\n');
    }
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
    }
    if (m_entry)
        applyEntryProperty(*m_entry, key, value);
}

Listing parseListing(const QByteArray& output)
{
    ListingReader reader;
    reader.feed(output);
    return reader.finish();
}

} // namespace Convert
