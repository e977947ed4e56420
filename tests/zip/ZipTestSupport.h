#pragma once

#include "ZipTreeWriter.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Fixtures and the outside readers (Info-ZIP, Python's zipfile, bsdtar, 7-Zip) for the ZIP writer's tests.
namespace ZipTest {

// A temporary folder that is removed with every name below it, also those QDir cannot spell (bytes not
// valid in the locale's encoding).
class ScratchDir
{
public:
    ScratchDir() = default;
    ~ScratchDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// One item of a fixture tree, and what the ZIP must say about it.
struct Item
{
    QByteArray name; // as in the ZIP: folders end in '/'
    Zip::Kind kind = Zip::Kind::File;
    QByteArray data; // a file's content or a link's target
    quint16 permissions = 0644;
    qint64 mtime = 0;
    bool utf8 = false;    // the name gets the UTF-8 flag
    bool deflate = false; // deflated at every level but Store
};

// Moderately compressible text, the same for the same seed.
QByteArray text(qint64 size, quint32 seed);
QByteArray noise(qint64 size, quint32 seed);

// Empty file and folder, links (one dangling), UTF-8 and non-UTF-8 names, stored and deflated files,
// odd modes and times, and two files above 1 MiB for the chunked path. Listed in listTree()'s order.
QList<Item> mixedTree();

// Creates the items below root (which must exist); an error text when that fails.
QString createTree(const QString& root, const QList<Item>& items);
// The first difference between a folder extracted by a reader and the items; empty when none.
QString compareTree(const QString& root, const QList<Item>& items);

struct Ran
{
    int exitCode = -1;
    QByteArray output; // standard output and error together
};
// Runs a program (no shell) in the C.UTF-8 locale and waits up to timeoutSeconds.
Ran run(const QString& program, const QStringList& arguments, int timeoutSeconds = 300);
QString tool(const QString& name); // its path, empty when not installed

// Python's zipfile's view of the archive: {"comment": hex, "entries": [...]} with, per entry, the raw name
// (hex), flags, method, CRC, sizes, mode, host system, versions, DOS date and time, the comment (hex), the
// "UT" time of the central and local headers ("ut"; "utFields": the flags and every time, unsigned), the
// NTFS times (modification, access, creation as decimal strings of 100 ns since 1601), the local
// header's fields and the data offset. With readData, every unencrypted entry is read through (zipfile
// checks its CRC) and links' data is included; "error" names a failure.
QJsonObject pythonView(const QString& zip, bool readData);

// The times libarchive reads for an entry: seconds and nanoseconds since 1970 UTC; 0 for an access or change
// time it did not find ("UT" flag bit 2, a creation time, comes back as the change time).
struct LibarchiveTimes
{
    QByteArray name;
    qint64 modified = 0;
    long modifiedNs = 0;
    qint64 accessed = 0;
    qint64 changed = 0;
};
// Every entry as libarchive's ZIP reader gives it: the seekable one (central directory, then each local
// header) or the streaming one (local headers alone, as from a pipe). Empty with an error text on failure.
QList<LibarchiveTimes> libarchiveTimes(const QString& zip, bool streaming, QString* error);

// The raw names zipfile lists, in order; empty with an error text when it fails.
QList<QByteArray> pythonNames(const QString& zip, QString* error);

// The end records as found at the end of a file without an archive comment.
struct End
{
    quint64 count16 = 0; // the classic record's entry count
    quint64 centralOffset32 = 0;
    bool zip64 = false; // a ZIP64 end record and locator precede it
    quint64 count64 = 0;
    quint64 centralOffset64 = 0;
};
End readEnd(const QString& zip);

// What patchZip changes in one entry of a small ZIP (no ZIP64, no archive comment), in place.
enum class Patch {
    Mode,     // an owner permission bit of the central directory's Unix mode
    Time,     // the modification time, an hour later in the NTFS and "UT" extra fields of both headers
    DataByte, // one byte in the middle of the stored data: the test of the entry fails
};
// Mode and Time leave the ZIP whole for a reader's test (data, sizes and CRC-32s untouched) while it holds
// other facts than were written. name: the entry's name as stored. False when the entry or the field is not
// there.
bool patchZip(const QString& zip, const QByteArray& name, Patch patch);

// The DOS date and time fields as Python shows them: [year, month, day, hour, minute, second], clamped to
// 1980..2107.
QList<int> dosTime(qint64 mtime);

} // namespace ZipTest
