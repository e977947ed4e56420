#pragma once

#include "ArchiveListing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <functional>

class JobList;

// Multi-volume sets as the archiver sees them. A file is taken as a volume of a set only when its own headers
// say it is one and the archiver, opening the set from its first volume, reaches it by the name it looks for;
// a name that merely looks like a volume's proves nothing.
namespace VolumeSets {

// Why a later volume is left out when every volume is converted on its own.
inline constexpr auto kLaterVolume = "later volume of a set";
// The same for a later volume of a set that was not converted: the row of the set says why.
QString laterVolumeOf(const QString& setRowFileName);

// What the first headers of a file say about it.
struct Header
{
    enum class Format { None, Rar4, Rar5 };
    enum class Position { Unknown, First, Later };

    Format format = Format::None;
    bool volume = false;                   // one volume of a multi-volume set
    bool hiddenHeaders = false;            // the rest of the headers are encrypted
    Position position = Position::Unknown; // RAR 2.x volumes do not say
    qint64 number = -1;                    // 0-based volume number, when the headers hold it
    bool newNaming = true; // the next volume's name counts up the last number in the name; else NAME.r00, ...
};

Header readHeader(const QString& path);

// The file names the archiver tries, one after another, for the volumes after fileName.
class NameSequence
{
public:
    NameSequence(const QString& fileName, bool newNaming);
    // Empty when the name cannot be counted up any further.
    QString next();

private:
    QString m_before;
    QString m_counter;
    QString m_after;
    bool m_countFirst = true;
};

// A path made absolute, with "." and ".." and doubled separators resolved, as every comparison uses it.
QString cleanPath(const QString& path);

// The archiver's technical listing of one archive.
struct ListOutput
{
    qint32 exitCode = -1;
    QByteArray text; // the listing, or at least its part outside the entries
};
using Lister = std::function<ListOutput(const QString& archive)>;

// Runs archiver in workFolder to list an archive (nothing runs without an archiver).
Lister archiverLister(const QString& archiver, const QString& workFolder);

struct Plan
{
    // Rows of the set, this one included, in row order; empty for an archive that is no volume.
    QList<int> members;
    // The first volume (absolute, clean); empty when this row is a later volume whose first volume was not found.
    QString head;
    int headRow = 0;          // the first row naming the first volume; 0 when the list does not hold it
    bool firstVolume = false; // this row names the first volume
    bool complete = false;    // the archiver found every volume of the set
    QStringList volumes;      // the files the archiver reads for the set (absolute, clean), the first volume first
    QString missing;          // the file name of the first volume the set lacks, when it lacks one
};

// Finds the sets among rows 1..count of a job list. Each first volume is listed by the archiver at most once
// per finder, each file's headers read at most once.
class Finder
{
public:
    explicit Finder(Lister lister);

    Plan gather(const JobList& jobs, int position, int count);

private:
    struct Set
    {
        QString head;
        QStringList volumes; // in volume order, the head first
        bool complete = false;
        QString missing;              // the first volume not found (file name)
        QHash<int, QString> stranded; // volume index -> a later volume past the missing one, which the set lacks too
        QHash<QString, int> index;            // volume path -> volume index
        QMultiHash<QString, int> foldedNames; // file name in one letter case -> volume index
        bool rowsKnown = false;
        QHash<int, int> rows; // row -> volume index
    };

    Header headerOf(const QString& path);
    QString pathOfRow(const JobList& jobs, int row);
    QStringList namesIn(const QString& folder);
    Convert::Listing listingOf(const QString& path);
    bool isHead(const QString& path);
    int setOfHead(const QString& head);
    int setOfLaterVolume(const QString& path);
    int volumeIndex(const Set& set, const QString& path) const;
    void findRows(Set& set, int s, const JobList& jobs, int count);

    Lister m_lister;
    QHash<QString, Header> m_headers;
    QHash<int, QString> m_rowPaths;
    QHash<QString, QStringList> m_folders;
    QHash<QString, Convert::Listing> m_listings;
    QHash<int, int> m_rowSet;        // row -> index in m_sets
    QHash<QString, int> m_setOfHead; // head path -> index in m_sets
    QList<Set> m_sets;
};

} // namespace VolumeSets
