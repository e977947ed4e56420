#pragma once

#include "ZipTime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Writes one ZIP archive from entries given one after the other, each with its data as a stream: files,
// folders and symbolic links. Files are compressed in parallel while the next ones are read (libdeflate;
// zlib in chunks for files above a size limit) and written in the order given, with bounded memory.
// ZIP64 is used only where a size, an offset or the entry count needs it; Unix modes, the UTF-8 name
// flag, times (the DOS time, the "UT" extra field for 1970..2038, and NTFS times where they add a time or a
// precision those lack: Records::hasNtfsTimes) and comments are recorded.
// With a password every file is encrypted with WinZip AES-256 (AE-2).
namespace Zip {

enum class Kind { File, Folder, Symlink };

struct Entry
{
    // The path inside the ZIP as raw bytes: '/' separators, no leading '/', no empty, "." or ".." parts, no
    // backslash, at most 0xFFFF bytes; folders end in '/', files and links do not. Marked UTF-8 only when
    // it (and the comment) are valid UTF-8 and one of them is not ASCII.
    QByteArray name;
    Kind kind = Kind::File;
    // The tree writer only (Zip::write, beside the tests): a file's data comes from this file, as the file system
    // spells it (see localPath()), relative to Options::sourceFolder when that is set. It is opened without following a
    // link and must be a regular file of exactly `size` bytes, else the write fails. StreamWriter names it, when set,
    // in its read errors instead of the entry's name.
    QByteArray sourcePath;
    // Bytes of data: a file's content; for StreamWriter also a link's target (the tree writer takes linkTarget's).
    qint64 size = 0;
    // The tree writer only: a symbolic link's target, its data.
    QByteArray linkTarget;
    // All twelve permission bits (07777: setuid, setgid and sticky too), kept exactly; unset: 0644 for
    // files, 0755 for folders, 0777 for links. A link's data is its target, always stored uncompressed.
    std::optional<quint16> permissions;
    Time modified;
    std::optional<Time> accessed; // unset: readers of the NTFS times are given the modification time
    std::optional<Time> created;
    // The entry's comment in the central directory; cut to 65,535 bytes (Written::commentCut).
    QByteArray comment;
    // A file's own password instead of Options::password (an archive may protect files under different
    // passwords); an empty one leaves this file unencrypted.
    std::optional<QByteArray> password;
    // StreamWriter: the CRC-32 the file's data must have, when the caller knows it (its source keeps one).
    // It goes into the headers as given, so a reader's test checks the data against the source itself.
    std::optional<quint32> crc32;
};

enum class Level {
    Store, // no compression
    Fast,  // libdeflate level 5, no larger than 7-Zip's -mx1 on the data measured (zlib 1 for chunked files)
    // libdeflate 10: no larger than 7-Zip's default ZIP Deflate (-mx5) on the data measured (not on every
    // input); zlib 6 for chunked files (about 3 % larger)
    Normal,
    Best, // libdeflate 12 (zlib 9)
};
// At every level but Store, a file whose first 64 KiB deflate by less than 2 % is stored, as is a whole
// file that does not shrink. Chunked files follow their first 64 KiB alone.

struct Options
{
    Level level = Level::Normal;
    // Threads that compress (a pool of the writer's own; the calling thread reads and writes); 0 or less:
    // one per processor.
    int threads = 0;
    // Empty: no encryption. Else every file, empty ones too, gets WinZip AES-256 (AE-2) under this password
    // (these bytes go to the key derivation; use UTF-8). Folders and links stay unencrypted: the format
    // cannot hide names, a link's target is a name too (a RAR archive encrypted without its headers
    // shows it as well), and bsdtar cannot extract an encrypted link.
    QByteArray password;
    // Called on the writing thread (the one calling StreamWriter's add() and finish()) whenever
    // it wakes (at least every 50 ms while it waits): the bytes of file data packed so far, and
    // totalSize (or, without it, the sizes of the files added so far). Values never decrease; the last
    // call, after the archive is complete, has done == total.
    std::function<void(qint64 done, qint64 total)> progress;
    // The sum of the files' sizes, when the caller knows it ahead (the tree writer does): progress's total.
    qint64 totalSize = 0;
    // Polled on the writing thread as often as progress and once per entry and 1 MiB read; true stops
    // the write (Error::Cancelled) once the tasks already compressing end (each at most one whole file or
    // 1 MiB chunk).
    std::function<bool()> cancelled;
    // false: finish() leaves the file in the system's cache, and the caller makes it durable itself (while
    // it reads the file back, say) before relying on it.
    bool syncToDisk = true;
    // Tuning; the defaults fit any machine. Bytes of file data held between reading and writing (peak
    // memory stays about this much above the program's own: reading waits while it is used up), and the
    // file size above which a file is compressed in 1 MiB chunks with zlib instead of whole with
    // libdeflate.
    qint64 memoryBudget = 160 << 20;
    // The tree writer only: when set, the folder (as the file system spells it) that the files' sourcePath is
    // relative to: a tree of many small files then needs no full path held for each.
    QByteArray sourceFolder;
    qint64 wholeFileLimit = 32 << 20;
    // The permission bits of the ZIP file itself (0777 at most), exactly; unset: 0666 less the umask.
    std::optional<quint16> fileMode;
};

enum class Error {
    None,
    Entry,     // an entry breaks the rules above (bad name, wrong kind for its name)
    Read,      // an entry's data could not be read: its reader failed or gave less or more than its size
               // (the tree writer: a source file is missing, unreadable, not a regular file, or changed size)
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
    bool commentCut = false; // the comment was longer than 65,535 bytes; its start was kept
};

struct Result
{
    Error error = Error::None;
    QString errorText;          // one sentence naming the file and the system's reason
    qsizetype failedEntry = -1; // for Entry and Read errors: the entry's index (in the order added)
    int systemError = 0;        // errno of the system call that failed, when one did
    QList<Written> written;     // one per entry, in the same order, when ok()
    qint64 zipSize = 0;
    // The archive comment was longer than 65,535 bytes: only its start was kept.
    bool archiveCommentCut = false;
    bool ok() const { return error == Error::None; }
};

// Why a reader could not give data: in its own words, and errno when a system call failed.
struct ReadFailure
{
    QString reason;
    int systemError = 0;
};
// Gives the next bytes of an entry's data, at most max of them, into buffer: the count, 0 at the end of
// the data, -1 on a failure (with *failure saying why). Called on the thread that called add().
using Reader = std::function<qint64(char* buffer, qint64 max, ReadFailure* failure)>;

// One ZIP written entry by entry: add() reads each entry's data through its reader while the entries
// before it are compressed, and returns once all of it is read (waiting while the memory budget is used
// up); finish() writes the central directory. Use it from one thread, off the window's thread: it
// blocks. On any failure, on a cancel, or when it is destroyed without finish(), the partial file is
// removed.
class StreamWriter
{
public:
    // Creates zipPath, never opening an existing file or link there; when that fails, add() returns false
    // and finish() says why.
    explicit StreamWriter(const QString& zipPath, const Options& options = {});
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Adds the next entry; its reader must give exactly entry.size bytes (a folder's is never called and
    // may be empty). False once the write has failed or was cancelled: every later call does nothing, and
    // finish() says why.
    bool add(const Entry& entry, const Reader& reader);
    // Adds a file whose data is that of the earlier file of index `of` (in the order added): its packed bytes
    // are copied from the ZIP itself, so a hard link costs no second reading or packing. Neither may be
    // encrypted, and entry.size must be the other's. Waits until everything before it is written.
    bool addCopy(const Entry& entry, qsizetype of);
    // Writes what is still pending, the central directory and the end records with the archive's comment
    // (its bytes as given, cut to 65,535), syncs the file to disk and closes it. Called again, it returns
    // the same result.
    Result finish(const QByteArray& archiveComment = {});

private:
    class Job;
    std::unique_ptr<Job> m_job;
    std::optional<Result> m_result;
};

// The Unix mode an entry is written with: its type bits and its permissions, or the default ones.
quint32 unixMode(const Entry& entry);

// The bytes the file system uses for a path (for Entry::sourcePath).
QByteArray localPath(const QString& path);

} // namespace Zip
