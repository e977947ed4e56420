#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Writes one ZIP archive from a list of entries: files read from disk, folders and symbolic links.
// Files are compressed in parallel (libdeflate; zlib in chunks for files above a size limit) and written
// in the order given, with bounded memory. ZIP64 is used only where a size, an offset or the entry count
// needs it; Unix modes, the UTF-8 name flag and modification times (DOS time plus the "UT" extra field)
// are recorded. With a password every file is encrypted with WinZip AES-256 (AE-2).
namespace Zip {

enum class Kind { File, Folder, Symlink };

struct Entry
{
    // The path inside the ZIP as raw bytes: '/' separators, no leading '/', no empty, "." or ".." parts, no
    // backslash, at most 0xFFFF bytes; folders end in '/', files and links do not. Marked UTF-8 only when
    // it is non-ASCII valid UTF-8.
    QByteArray name;
    Kind kind = Kind::File;
    // File: the file to read, as the file system spells it (see localPath()), relative to
    // Options::sourceFolder when that is set. It is opened without following a link and must be a regular
    // file of exactly `size` bytes, else the write fails.
    QByteArray sourcePath;
    qint64 size = 0;
    // Symlink: the target, stored uncompressed as the entry's data with mode 0120777.
    QByteArray linkTarget;
    // Permission bits (07777); unset: 0644 for files, 0755 for folders. Links are always 0777.
    std::optional<quint16> permissions;
    qint64 mtime = 0; // seconds since 1970 UTC
    // A file's own password instead of Options::password (an archive may protect files under different
    // passwords); an empty one leaves this file unencrypted.
    std::optional<QByteArray> password;
};

enum class Level {
    Store, // no compression
    Fast,  // libdeflate level 1 (zlib 1 for chunked files)
    // libdeflate 10: 0.1-1.6 % smaller than 7-Zip's default ZIP Deflate on the text and source code measured
    // (not on every input), in 0.6 of its processor time; zlib 6 for chunked files (about 3 % larger)
    Normal,
    Best, // libdeflate 12 (zlib 9)
};
// At every level but Store, a file whose first 64 KiB deflate by less than 2 % is stored, as is a whole
// file that does not shrink. Chunked files follow their first 64 KiB alone.

struct Options
{
    Level level = Level::Normal;
    // Threads that read and compress (a pool of write()'s own; the calling thread writes); 0 or less: one
    // per processor.
    int threads = 0;
    // Empty: no encryption. Else every file, empty ones too, gets WinZip AES-256 (AE-2) under this password
    // (these bytes go to the key derivation; use UTF-8). Folders and links stay unencrypted: the format
    // cannot hide names, a link's target is a name too (a RAR archive encrypted without its headers
    // shows it as well), and bsdtar cannot extract an encrypted link.
    QByteArray password;
    // Called on the thread running write(), whenever it wakes (at least every 50 ms while busy): the bytes
    // of file data read and packed so far, and the sum of the files' sizes. Values never decrease; the last
    // call, after the archive is complete, has done == total.
    std::function<void(qint64 done, qint64 total)> progress;
    // Polled on the thread running write() as often as progress; true stops the write (Error::Cancelled)
    // once the tasks already compressing end (each at most one whole file or 1 MiB chunk).
    std::function<bool()> cancelled;
    // Tuning; the defaults fit any machine. Bytes of file data held between reading and writing (peak
    // memory stays about this much above the program's own), and the file size above which a file is
    // compressed in 1 MiB chunks with zlib instead of whole with libdeflate.
    qint64 memoryBudget = 160 << 20;
    // When set, the folder (as the file system spells it) that the files' sourcePath is relative to: a
    // tree of many small files then needs no full path held for each.
    QByteArray sourceFolder;
    qint64 wholeFileLimit = 32 << 20;
    // The permission bits of the ZIP file itself (0777 at most), exactly; unset: 0666 less the umask.
    std::optional<quint16> fileMode;
};

enum class Error {
    None,
    Entry,     // an entry breaks the rules above (bad name, wrong kind for its name)
    Read,      // a source file is missing, unreadable, not a regular file, or changed size
    Write,     // the ZIP cannot be created (it exists) or written (disk full, I/O error)
    Cancelled, // Options::cancelled returned true
};

// What was written for one entry, for the caller's own check against its source.
struct Written
{
    quint32 crc32 = 0;     // of the entry's data (also under AE-2, whose header says 0)
    qint64 size = 0;       // bytes of data (a link: its target's length)
    qint64 storedSize = 0; // bytes in the ZIP (compressed, plus 28 when encrypted)
    bool deflated = false; // false: stored
    bool encrypted = false;
};

struct Result
{
    Error error = Error::None;
    QString errorText;          // one sentence naming the file and the system's reason
    qsizetype failedEntry = -1; // index into entries for Entry and Read errors
    int systemError = 0;        // errno of the system call that failed, when one did
    QList<Written> written;     // one per entry, in the same order, when ok()
    qint64 zipSize = 0;
    bool ok() const { return error == Error::None; }
};

// Creates zipPath (never opening an existing file or link there), writes the entries in their order and
// syncs the file to disk. On any failure the partial file is removed. Blocks until done: call it off the
// window's thread. The entries must stay unchanged while it runs.
Result write(const QString& zipPath, const QList<Entry>& entries, const Options& options = {});

// The bytes the file system uses for a path (for Entry::sourcePath).
QByteArray localPath(const QString& path);

} // namespace Zip
