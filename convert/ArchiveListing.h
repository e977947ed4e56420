#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Convert {

// One entry of the archiver's technical listing ("l -slt").
struct ListedEntry
{
    QString path; // in the exact form of RawNames
    bool folder = false;
    bool symlink = false;
    bool alternateStream = false;
    bool encrypted = false;
    qint64 size = -1;
    std::optional<quint32> crc; // absent when the archive keeps another checksum or none
    QString linkTarget;         // a symbolic link's target, when listed
    QString copyOf;             // a hard link's or file copy's source entry
};

struct Listing
{
    QString type;         // "Rar", "Rar5", "zip", ...
    int volumeIndex = -1; // 0 for a first volume; -1 when the archive does not say
    bool multivolume = false;
    int volumes = -1;      // how many volumes the archiver opened; -1 when it does not say
    QString missingVolume; // the volume it looked for and did not find
    QList<ListedEntry> entries;
};

// Reads the output of "l -slt" for one archive.
Listing parseListing(const QByteArray& output);

} // namespace Convert
