#include "ArchiveListing.h"

#include "RawNames.h"

#include <QStringList>

namespace Convert {

namespace {

// "Key = value"; the value may hold " = " itself, the key never does.
bool splitProperty(const QString& line, QString& key, QString& value)
{
    const qsizetype at = line.indexOf(QLatin1String(" = "));
    if (at > 0) {
        key = line.left(at);
        value = line.mid(at + 3);
        return true;
    }
    if (line.endsWith(QLatin1String(" ="))) {
        key = line.chopped(2);
        value.clear();
        return true;
    }
    return false;
}

void applyEntryProperty(ListedEntry& entry, const QString& key, const QString& value)
{
    if (key == QLatin1String("Path")) {
        entry.path = value;
    } else if (key == QLatin1String("Folder")) {
        entry.folder = value == QLatin1String("+");
    } else if (key == QLatin1String("Size")) {
        bool ok = false;
        const qint64 size = value.toLongLong(&ok);
        entry.size = ok ? size : -1;
    } else if (key == QLatin1String("CRC")) {
        bool ok = false;
        const quint32 crc = value.toUInt(&ok, 16);
        if (ok && !value.isEmpty())
            entry.crc = crc;
    } else if (key == QLatin1String("Attributes")) {
        // Windows letters, a blank, then the Unix mode when the archive has one: "A -rw-r--r--".
        const QString mode = value.section(QLatin1Char(' '), -1);
        if (mode.size() == 10 && mode.startsWith(QLatin1Char('l')))
            entry.symlink = true;
        // Some formats (7z) print no "Folder" line; their folders carry the D attribute.
        const QString letters = value.section(QLatin1Char(' '), 0, 0);
        if ((letters.size() < 10 && letters.contains(QLatin1Char('D'))) ||
            (mode.size() == 10 && mode.startsWith(QLatin1Char('d'))))
            entry.folder = true;
    } else if (key == QLatin1String("Symbolic Link")) {
        entry.linkTarget = value;
        if (!value.isEmpty())
            entry.symlink = true;
    } else if (key == QLatin1String("Hard Link") || key == QLatin1String("Copy Link")) {
        if (!value.isEmpty())
            entry.copyOf = value;
    } else if (key == QLatin1String("Alternate Stream")) {
        entry.alternateStream = value == QLatin1String("+");
    } else if (key == QLatin1String("Encrypted")) {
        entry.encrypted = value == QLatin1String("+");
    }
}

} // namespace

Listing parseListing(const QByteArray& output)
{
    enum class Section { Preamble, Archive, Entries };
    Listing listing;
    Section section = Section::Preamble;
    std::optional<ListedEntry> entry;
    const auto flush = [&] {
        if (entry && !entry->path.isEmpty())
            listing.entries.append(*entry);
        entry.reset();
    };

    // Names need not be UTF-8 (old archives keep them in a code page); decoded so that each stays exact.
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& bytes : lines) {
        QString line = RawNames::decode(bytes);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (section == Section::Preamble) {
            if (line == QLatin1String("--"))
                section = Section::Archive;
            continue;
        }
        if (section == Section::Archive) {
            if (line == QLatin1String("----------")) {
                section = Section::Entries;
                continue;
            }
            QString key, value;
            if (!splitProperty(line, key, value))
                continue;
            if (key == QLatin1String("Type")) {
                listing.type = value;
            } else if (key == QLatin1String("Volume Index")) {
                bool ok = false;
                const int index = value.toInt(&ok);
                if (ok)
                    listing.volumeIndex = index;
            } else if (key == QLatin1String("Multivolume")) {
                listing.multivolume = value == QLatin1String("+");
            } else if (key == QLatin1String("Volumes")) {
                bool ok = false;
                const int volumes = value.toInt(&ok);
                if (ok)
                    listing.volumes = volumes;
            } else if (key == QLatin1String("ERROR") && value.startsWith(QLatin1String("Missing volume : "))) {
                listing.missingVolume = value.mid(int(qstrlen("Missing volume : ")));
            }
            continue;
        }
        if (line.isEmpty()) {
            flush();
            continue;
        }
        QString key, value;
        if (!splitProperty(line, key, value))
            continue;
        if (key == QLatin1String("Path")) {
            flush();
            entry.emplace();
        }
        if (entry)
            applyEntryProperty(*entry, key, value);
    }
    flush();
    return listing;
}

} // namespace Convert
