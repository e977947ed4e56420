#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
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

// Reads the output of "l -slt" for one archive as it arrives, in pieces of any size, keeping one compact
// record per entry and none of the text but the archiver's own messages.
class ListingReader
{
public:
    enum class Keep { Entries, ArchiveOnly };
    // ArchiveOnly: the archive's own properties alone, for a caller that does not need the entries.
    explicit ListingReader(Keep keep = Keep::Entries) : m_keep(keep) {}
    // When set, each entry goes here as it is read instead of into the listing.
    std::function<void(ListedEntry&&)> onEntry;

    void feed(const QByteArray& bytes);
    // Ends the output and gives the listing; the reader is empty afterwards.
    Listing finish();
    // Everything outside the entries (archive properties, warnings, errors), for the reasons read from it.
    const QByteArray& messages() const { return m_messages; }

private:
    enum class Section { Preamble, Archive, Entries };
    void line(QByteArrayView bytes);
    void flush();

    Keep m_keep;
    Listing m_listing;
    Section m_section = Section::Preamble;
    std::optional<ListedEntry> m_entry;
    QByteArray m_partial; // a line not yet ended
    QByteArray m_messages;
};

// Reads the whole output of "l -slt" for one archive.
Listing parseListing(const QByteArray& output);

} // namespace Convert
