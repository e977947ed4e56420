#pragma once

#include "EntrySource.h"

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
    QString path;         // in the exact form of RawNames, as listed: what selects it in the archiver's commands
    QByteArray exactName; // the name's bytes, where the format gave them and the listing showed them otherwise
    bool folder = false;
    bool symlink = false;
    bool alternateStream = false;
    bool encrypted = false;
    qint64 size = -1;
    std::optional<quint32> crc; // absent when the archive keeps another checksum or none
    QString linkTarget;         // a symbolic link's target, when listed
    QString copyOf;             // a hard link's or file copy's source entry
    bool hardLink = false;      // copyOf names a hard link's entry (a copy carries data of its own)
    // The file type letter of a Unix mode ('-', 'd', 'l', 'p', 'c', 'b', 's') and its 12 permission bits,
    // when the archive keeps a Unix mode.
    char unixType = 0;
    std::optional<quint16> mode;
    // As printed: in UTC when the archiver runs with TZ=UTC, unless zonelessTimes.
    std::optional<Timestamp> modified;
    std::optional<Timestamp> accessed;
    std::optional<Timestamp> created;
    // The times are the archive's wall-clock times without a zone (DOS times), printed as they are kept.
    bool zonelessTimes = false;
    QByteArray comment; // a line break in it comes out of the archiver as '_', unless read from the format
    // Written by DOS or Windows (a ZIP's host FAT, HPFS, NTFS or VFAT): a backslash separates the path's components.
    bool backslashSeparators = false;
    int volumeIndex = -1; // the volume of a set its data starts in (0 for the first), when listed
};

struct Listing
{
    QString type;         // "Rar", "Rar5", "zip", ...
    int volumeIndex = -1; // 0 for a first volume; -1 when the archive does not say
    bool multivolume = false;
    int volumes = -1;      // how many volumes the archiver opened; -1 when it does not say
    QString missingVolume; // the volume it looked for and did not find
    QByteArray comment;    // the archive's comment (a line break at its very end is not shown)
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
    void endComment();
    void message(QByteArrayView bytes);
    void settle();

    Keep m_keep;
    Listing m_listing;
    Section m_section = Section::Preamble;
    std::optional<ListedEntry> m_entry;
    // The archive's comment while its lines come, between "Comment = ", "{" and the last "}".
    enum class Comment { None, Opened, Lines };
    Comment m_comment = Comment::None;
    QByteArray m_partial; // a line not yet ended
    QByteArray m_messages;
    // A comment shown as a block may itself hold "}", a blank line and "----------": what follows the
    // first such end is held (its text, its entries and its messages) until a later end shows it was still
    // the comment, or until more has come than any comment the archiver shows.
    bool m_unsettled = false;
    QByteArray m_heldText;
    QList<ListedEntry> m_heldEntries;
    QByteArray m_heldMessages;
};

// Reads the whole output of "l -slt" for one archive.
Listing parseListing(const QByteArray& output);

} // namespace Convert
