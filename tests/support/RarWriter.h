#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Writes small store-only RAR archives (RAR 5.0 or RAR 4.x) for test fixtures and sample files.
// Nothing is compressed; encrypted entries hold random bytes that no password opens. Entries must stay below 4 GiB.
namespace rarfixture {

enum class Format { Rar4, Rar5 };

// Where a RAR4 archive keeps its comment: inside the main header (RAR 1.5 to 2.x) or in a service block named
// CMT after it (RAR 3.x and later).
enum class CommentIn { MainHeader, ServiceBlock };

// Multi-volume naming: Part gives NAME.part1.rar, NAME.part2.rar, ...; Old gives NAME.rar, NAME.r00, NAME.r01, ...
// 7-Zip finds the next RAR5 volume by counting up the last number in the name, so RAR5 sets in Old naming need a
// NAME without digits.
enum class Naming { Part, Old };

// Operating system whose attribute bits the entry carries.
enum class Host { Unix, Windows };

// Windows attribute bits, for Entry::attributes with Host::Windows.
inline constexpr quint32 WinReadOnly = 0x01;
inline constexpr quint32 WinHidden = 0x02;
inline constexpr quint32 WinSystem = 0x04;
inline constexpr quint32 WinDirectory = 0x10;
inline constexpr quint32 WinArchive = 0x20;

struct Entry {
    enum Kind { File, Dir, Symlink };

    // '/' separated path inside the archive. RAR5 stores it byte for byte (a backslash stays part of the name);
    // RAR4 stores '/' as its path separator '\'.
    QString name;
    Kind kind = File;
    // File content; for Symlink the link target.
    QByteArray data;
    // Invalid: defaultTime(). RAR5 stores UTC, RAR4 local time (toLocalTime()); both keep milliseconds.
    QDateTime mtime;
    // Marks the data as encrypted and replaces it by random bytes, so readers ask for a password.
    bool encrypted = false;
    // Symlinks are always written with Host::Unix.
    Host host = Host::Unix;
    // 0: a default for the kind (Unix 0644 / 0755 / 0777, Windows ARCHIVE / DIRECTORY).
    // Unix: permission bits, the file type bits are added when missing. Windows: Win* bits.
    quint32 attributes = 0;
    // When set, the name's bytes, '/' separated, in place of name: RAR4 stores them without its Unicode flag (as
    // old archivers wrote names in their code page), RAR5 as they are (although the format says UTF-8).
    QByteArray rawName = {};
};

struct Options {
    Format format = Format::Rar5;
    // 0: one archive NAME.rar. Otherwise a volume set holding at most this many data bytes per volume
    // (headers not counted); file data is split across volumes where needed. Even a set that fits in
    // one volume is written as a volume with volume naming.
    qint64 volumeSize = 0;
    Naming naming = Naming::Part;
    // Minimum digits of the volume number in Part naming: 1 gives part1, 2 part01, 3 part001.
    int partDigits = 2;
    // The archive comment, in the first volume, stored as it is (RAR itself compresses a RAR4 one unless told
    // not to). Empty: none. In a RAR4 main header it holds at most 65,509 bytes; RAR5 keeps it in a CMT service
    // header after the main header.
    QByteArray comment = {};
    CommentIn commentIn = CommentIn::MainHeader;
};

// The mtime used when Entry::mtime is invalid: 2024-03-15 12:34:56 UTC.
QDateTime defaultTime();

// Writes the archive, or the volumes of a set, for basePath "dir/NAME" (a trailing ".rar" is ignored) and returns
// the written paths in volume order. Returns an empty list and leaves partial files behind if a file cannot be
// written.
QStringList writeRar(const QString& basePath, const QList<Entry>& entries, const Options& options = {});

// Path of volume `index` (0 based) of a set of `count` volumes for basePath, as writeRar names it.
QString volumePath(const QString& basePath, int index, int count, const Options& options);

} // namespace rarfixture
