/*
 * Verifies a ZIP that has just been written, in two ways. ReadBack follows the file while the
 * writer is still producing it: the writer announces each entry's size with expect and ends with
 * writerDone, and a thread reads each local header, inflates or sums the entry's data, waits until
 * the header holds the final CRC and sizes, then checks the central directory against every entry
 * it read. checkZip runs the archiver's listing, comparing each listed entry with the next
 * expected one through difference, and the archiver's test, split by password or into halves by
 * testHalves. An optional fsync runs alongside, and the failures are reported in a fixed order.
 */
#include "ZipCheck.h"

#include "ArchiverProgress.h"
#include "Concurrent.h"
#include "Convert.h"
#include "LittleEndian.h"
#include "SevenZipDialect.h"
#include "Shell32.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace Convert {

namespace {

// The files each password protects (the empty one: files not encrypted).
QMap<QByteArray, QStringList> filesByPassword(const std::deque<Expected>& expected)
{
    // Only files are grouped, since folders and links carry no data to decrypt; QMap keeps the
    // passwords sorted, so the empty one, when present, comes first.
    QMap<QByteArray, QStringList> groups;
    for (const Expected& e : expected) {
        if (e.kind == Zip::Kind::File)
            groups[e.password].append(e.path);
    }
    return groups;
}

using LittleEndian::u16;
using LittleEndian::u32;
using LittleEndian::u64;

// The value a 32-bit size or offset takes in ZIP when the real one is held in the ZIP64 extra
// field.
constexpr quint32 kMax32 = 0xFFFFFFFF;
// 256 KiB: the size of each read of stored data and of each inflate buffer.
constexpr qint64 kReadPiece = 256 << 10;
// Writeback of what was read is started in steps of this much: large enough for the disk, small enough that
// little is left for the sync at the end.
constexpr qint64 kWritebackStep = 8 << 20;
// How often a reader that caught up with the writer looks for more: the file's size is all it asks.
constexpr auto kFollowEvery = std::chrono::milliseconds(2);

// The values of the ZIP64 extra field (tag 1) among a header's extra fields; empty when it has none.
QByteArray zip64Values(const QByteArray& extra)
{
    // Extra fields form a chain of tag, size, then that many bytes; a field that runs past the end
    // stops the search.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 tag = u16(extra.constData() + at);
        const quint16 size = u16(extra.constData() + at + 2);
        if (at + 4 + size > extra.size())
            break;
        if (tag == 1)
            return extra.mid(at + 4, size);
        at += 4 + size;
    }
    return {};
}

QString named(const QByteArray& name)
{
    return QString::fromUtf8(name);
}

} // namespace

ReadBack::ReadBack(const QString& zipPath)
{
    // Whatever the writer could not create is no ZIP of its own to follow.
    m_fd = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat info
    {
    };
    // A path that is a link or anything but a regular file, such as a FIFO, gets no reader thread;
    // m_stopped marks the read-back as ended before it began.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_stopped = true;
        return;
    }
    try {
        // The thread starts at once; run blocks on the condition until the first expect or
        // writerDone.
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to spare: the archiver's test reads it back instead.
        m_stopped = true;
    }
}

ReadBack::~ReadBack()
{
    // Ending the writer's side first, as a failure unless it already ended, lets a thread still
    // waiting return before the join.
    writerDone(false);
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void ReadBack::expect(qint64 size)
{
    // Sizes queue in the order the entries are written; the reader takes them from the front, one
    // per local header.
    const std::lock_guard lock(m_mutex);
    m_sizes.push_back(size);
    m_changed.notify_all();
}

void ReadBack::writerDone(bool ok)
{
    const std::lock_guard lock(m_mutex);
    // Only the first call counts, so the destructor's writerDone(false) cannot undo an earlier
    // success.
    if (m_done)
        return;
    m_done = true;
    m_ok = ok;
    m_changed.notify_all();
}

ReadBack::Outcome ReadBack::finish()
{
    // Blocks until the reader has ended, which needs writerDone to have been called or the reader
    // to have stopped on its own.
    if (m_thread.joinable())
        m_thread.join();
    return m_outcome;
}

void ReadBack::giveUp(const QString& mismatch)
{
    // Called without text, this stops the read-back without naming a mismatch.
    m_stopped = true;
    m_outcome.mismatch = mismatch;
}

bool ReadBack::waitForMore(qint64 size)
{
    std::unique_lock lock(m_mutex);
    // Looks at the file's size every 2 ms, or sooner when the writer signals, until it grows past
    // size; once the writer is done, the answer is only whether it succeeded.
    while (!m_done) {
        struct stat info
        {
        };
        if (::fstat(m_fd, &info) == 0 && info.st_size > size)
            return true;
        m_changed.wait_for(lock, kFollowEvery);
    }
    return m_ok;
}

qint64 ReadBack::readSome(qint64 offset, char* into, qint64 max, bool fresh)
{
    // A read inside the last cached window is served from it with no system call; fresh reads skip
    // the cache because those bytes may have been rewritten since.
    if (!fresh && offset >= m_cacheAt && offset < m_cacheAt + m_cacheSize) {
        const qint64 n = std::min(max, m_cacheAt + m_cacheSize - offset);
        std::memcpy(into, m_cache.data() + (offset - m_cacheAt), size_t(n));
        return n;
    }
    // Small reads go through the cache: a tiny file's header and data come with one call.
    const bool cached = !fresh && max < qint64(m_cache.size()) / 2;
    for (;;) {
        bool whole = false;
        {
            const std::lock_guard lock(m_mutex);
            // Whether the writer finished successfully is taken before the read, so a zero-byte
            // read after it means the file truly ends there, not that the writer has not got that
            // far yet.
            whole = m_done && m_ok;
        }
        char* target = cached ? m_cache.data() : into;
        // A cached read fills the whole 128 KiB cache from offset; any other read goes straight
        // into the caller's buffer.
        const ssize_t got = ::pread(m_fd, target, cached ? m_cache.size() : size_t(max), off_t(offset));
        // A read interrupted by a signal is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            giveUp();
            return -1;
        }
        if (got == 0) {
            if (whole) {
                giveUp(QStringLiteral("the ZIP ends at %1 bytes, inside what it says it holds").arg(offset));
                return -1;
            }
            if (!waitForMore(offset)) {
                giveUp();
                return -1;
            }
            continue;
        }
        // Once 8 MiB or more have been read past the last mark, writeback of that range is started
        // without waiting: with m_syncedTo at 0, a read that ends at 8388608 starts writeback of
        // bytes 0 to 8388607.
        if (offset + got - m_syncedTo >= kWritebackStep) {
            ::sync_file_range(m_fd, off_t(m_syncedTo), off_t(offset + got - m_syncedTo), SYNC_FILE_RANGE_WRITE);
            m_syncedTo = offset + got;
        }
        if (!cached)
            return got;
        m_cacheAt = offset;
        m_cacheSize = got;
        // At most max bytes are handed out, even when the cache holds more.
        const qint64 n = std::min<qint64>(max, got);
        std::memcpy(into, m_cache.data(), size_t(n));
        return n;
    }
}

bool ReadBack::readAt(qint64 offset, char* into, qint64 n, bool fresh)
{
    // Calls readSome until all n bytes have arrived, each piece possibly waiting on the writer;
    // readSome returns -1 only after giveUp, so a false here always leaves the read-back stopped.
    while (n > 0) {
        const qint64 got = readSome(offset, into, n, fresh);
        if (got < 0)
            return false;
        into += got;
        offset += got;
        n -= got;
    }
    return true;
}

bool ReadBack::readEntry(qint64 expectedSize)
{
    // The fixed part of a local header: signature, flags at 6, method at 8, CRC at 14, sizes at 18
    // and 22, name and extra lengths at 26 and 28.
    char fixed[30];
    if (!readAt(m_pos, fixed, sizeof fixed))
        return false;
    if (u32(fixed) != 0x04034b50) {
        giveUp(QStringLiteral("no entry where entry %1 should begin").arg(m_read.size() + 1));
        return false;
    }
    const quint16 flags = u16(fixed + 6);
    const quint16 method = u16(fixed + 8);
    // The variable part is the name followed by the extra fields.
    QByteArray rest(u16(fixed + 26) + u16(fixed + 28), Qt::Uninitialized);
    if (!readAt(m_pos + 30, rest.data(), rest.size()))
        return false;
    const QByteArray name = rest.left(u16(fixed + 26));
    // Encrypted, or sizes after the data: the archiver's test reads it.
    if ((flags & 0x9) != 0 || (method != 0 && method != 8)) {
        giveUp();
        return false;
    }
    const qint64 dataAt = m_pos + 30 + rest.size();

    // crc32 with no data gives zlib's starting value.
    quint32 crc = ::crc32(0, nullptr, 0);
    qint64 size = 0;
    qint64 stored = 0;
    if (method == 0) {
        // Stored data is exactly the announced size, so that size bounds the read, in pieces of at
        // most 256 KiB.
        while (size < expectedSize) {
            const qint64 n = std::min<qint64>(kReadPiece, expectedSize - size);
            if (!readAt(dataAt + size, m_in.data(), n))
                return false;
            crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(m_in.data()), size_t(n));
            size += n;
        }
        stored = size;
    } else {
        std::vector<char>& out = m_out;
        z_stream z{};
        // -MAX_WBITS selects raw deflate, the form ZIP entries hold, with no zlib header or
        // trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            giveUp();
            return false;
        }
        qint64 inAt = dataAt;
        int ret = Z_OK;
        while (ret != Z_STREAM_END) {
            if (z.avail_in == 0) {
                // What the file holds so far: the bytes after the entry may not be written yet.
                const qint64 n = readSome(inAt, m_in.data(), qint64(m_in.size()));
                if (n < 0) {
                    inflateEnd(&z);
                    return false;
                }
                z.next_in = reinterpret_cast<Bytef*>(m_in.data());
                z.avail_in = uInt(n);
                inAt += n;
            }
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            ret = inflate(&z, Z_NO_FLUSH);
            const qint64 produced = qint64(out.size()) - z.avail_out;
            crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(out.data()), size_t(produced));
            size += produced;
            // Output past the announced size is a mismatch at once, so a stream longer than
            // expected is never inflated to its end.
            if ((ret != Z_OK && ret != Z_STREAM_END) || size > expectedSize) {
                inflateEnd(&z);
                giveUp(QStringLiteral("%1 changed its data").arg(named(name)));
                return false;
            }
        }
        // The compressed size is where the stream ended: the bytes read, minus those inflate left
        // unused, counted from the data's start. With data at 100, reading up to 700 and 50 bytes
        // unused gives 550.
        stored = inAt - z.avail_in - dataAt;
        inflateEnd(&z);
    }
    // A stream that ends before the announced size counts as changed data as well.
    if (size != expectedSize) {
        giveUp(QStringLiteral("%1 changed its data").arg(named(name)));
        return false;
    }
    // The header tells the sizes and the CRC-32 once the data is written: a large file's only after it.
    QByteArray header = QByteArray(fixed, sizeof fixed) + rest;
    for (bool final = false;;) {
        // When either size is 0xFFFFFFFF, the ZIP64 field holds both sizes, the uncompressed one
        // first.
        quint64 listedStored = u32(header.constData() + 18);
        quint64 listedSize = u32(header.constData() + 22);
        if (listedStored == kMax32 || listedSize == kMax32) {
            const QByteArray values = zip64Values(header.mid(30 + name.size()));
            if (values.size() >= 16) {
                listedSize = u64(values.constData());
                listedStored = u64(values.constData() + 8);
            }
        }
        // The header must name the same entry with the same method, and its CRC and both sizes
        // must equal what was computed.
        if (u32(header.constData() + 14) == crc && listedSize == quint64(size) && listedStored == quint64(stored) &&
            header.mid(30, name.size()) == name && u16(header.constData() + 8) == method)
            break;
        // A header still wrong when read after the writer finished will stay wrong.
        if (final) {
            giveUp(QStringLiteral("%1 changed its data").arg(named(name)));
            return false;
        }
        {
            std::unique_lock lock(m_mutex);
            // Until the writer is done, this waits up to 2 ms, then rereads the header fresh, past
            // a cache that may hold its earlier bytes.
            if (!m_done)
                m_changed.wait_for(lock, kFollowEvery);
            // A writer that failed stops the reader without a mismatch.
            if (m_done && !m_ok) {
                m_stopped = true;
                return false;
            }
            // Read once the writer is done, the header is what it stays.
            final = m_done;
        }
        if (!readAt(m_pos, header.data(), header.size(), true))
            return false;
    }
    // Each entry keeps its offset, CRC, sizes and only a hash of its name, enough for the central
    // directory's check.
    m_read.push_back({m_pos, crc, size, stored, qHash(name)});
    // The next local header is expected directly after this data; entries with a data descriptor
    // after their data were refused above.
    m_pos = dataAt + stored;
    return true;
}

bool ReadBack::readCentral()
{
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0) {
        giveUp();
        return false;
    }
    const qint64 fileSize = info.st_size;
    // The end record is 22 bytes plus a comment of at most 65535 bytes, so it lies within the
    // file's last 22 + 0xFFFF bytes.
    const qint64 tailSize = std::min<qint64>(fileSize, 22 + 0xFFFF);
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (!readAt(fileSize - tailSize, tail.data(), tailSize))
        return false;
    qsizetype end = -1;
    for (qsizetype at = tailSize - 22; at >= 0; --at) {
        // Scanning back from the last place it could start, a signature counts only where its
        // comment length makes the record end exactly at the file's end.
        if (u32(tail.constData() + at) == 0x06054b50 && at + 22 + u16(tail.constData() + at + 20) == tailSize) {
            end = at;
            break;
        }
    }
    const QString noDirectory = QStringLiteral("its central directory does not follow the entries read");
    if (end < 0) {
        giveUp(noDirectory);
        return false;
    }
    // Entry count at 10, directory size at 12, directory offset at 16.
    quint64 count = u16(tail.constData() + end + 10);
    quint64 directorySize = u32(tail.constData() + end + 12);
    quint64 directoryAt = u32(tail.constData() + end + 16);
    // Any of these at its 16-bit or 32-bit maximum sends the reader to the ZIP64 end record, found
    // through the 20-byte locator just before the end record.
    if (count == 0xFFFF || directorySize == kMax32 || directoryAt == kMax32) {
        char locator[20];
        char end64[56];
        const qint64 endAt = fileSize - tailSize + end;
        if (endAt < 20 || !readAt(endAt - 20, locator, sizeof locator) || u32(locator) != 0x07064b50 ||
            !readAt(qint64(u64(locator + 8)), end64, sizeof end64) || u32(end64) != 0x06064b50) {
            // A read that failed has already stopped the read-back with its own message, which is
            // kept; a wrong signature gets noDirectory.
            if (!m_stopped)
                giveUp(noDirectory);
            return false;
        }
        // The ZIP64 end record holds the total entry count at 32, the directory size at 40 and its
        // offset at 48.
        count = u64(end64 + 32);
        directorySize = u64(end64 + 40);
        directoryAt = u64(end64 + 48);
    }
    // The directory must begin exactly where the last entry read ends and must count exactly those
    // entries, so an entry the reader never saw fails here.
    if (directoryAt != quint64(m_pos) || count != m_read.size()) {
        giveUp(noDirectory);
        return false;
    }
    // Each record must lead to the entry read there and tell what was read.
    QByteArray window;
    qint64 windowAt = 0;
    const qint64 directoryEnd = qint64(directoryAt + directorySize);
    // Hands out pointers into a window of up to 1 MiB of the directory, reading again only when
    // the bytes asked for fall outside it, and never past the directory's end; a later call may
    // move the window, so fields are copied out before the next call.
    const auto bytes = [&](qint64 at, qint64 n) -> const char* {
        if (at < windowAt || at + n > windowAt + window.size()) {
            if (at + n > directoryEnd)
                return nullptr;
            windowAt = at;
            window.resize(std::max<qint64>(n, std::min<qint64>(kReadPiece * 4, directoryEnd - at)));
            if (!readAt(at, window.data(), window.size()))
                return nullptr;
        }
        return window.constData() + (at - windowAt);
    };
    qint64 at = qint64(directoryAt);
    for (const Read& r : m_read) {
        const char* fixed = bytes(at, 46);
        if (!fixed || u32(fixed) != 0x02014b50) {
            if (!m_stopped)
                giveUp(noDirectory);
            return false;
        }
        // The central record: CRC at 16, compressed size at 20, uncompressed at 24, name, extra
        // and comment lengths at 28, 30 and 32, local header offset at 42.
        const quint32 crc = u32(fixed + 16);
        quint64 stored = u32(fixed + 20);
        quint64 size = u32(fixed + 24);
        const int nameSize = u16(fixed + 28);
        const int extraSize = u16(fixed + 30);
        const int commentSize = u16(fixed + 32);
        quint64 offset = u32(fixed + 42);
        const char* variable = bytes(at + 46, nameSize + extraSize);
        if (!variable) {
            if (!m_stopped)
                giveUp(noDirectory);
            return false;
        }
        const QByteArray name(variable, nameSize);
        const QByteArray values = zip64Values(QByteArray(variable + nameSize, extraSize));
        qsizetype v = 0;
        // The central ZIP64 field holds values only for fields at their maximum, in the order
        // size, stored size, offset; v advances only past those present.
        for (quint64* field : {&size, &stored, &offset}) {
            if (*field == kMax32 && v + 8 <= values.size()) {
                *field = u64(values.constData() + v);
                v += 8;
            }
        }
        if (qHash(name) != r.name || crc != r.crc || size != quint64(r.size) || stored != quint64(r.stored) ||
            offset != quint64(r.offset)) {
            giveUp(QStringLiteral("%1: its central record does not match its entry").arg(named(name)));
            return false;
        }
        // Comments are stepped over without being read.
        at += 46 + nameSize + extraSize + commentSize;
    }
    // The records must fill the directory exactly, with nothing left over.
    if (at != directoryEnd) {
        giveUp(noDirectory);
        return false;
    }
    return true;
}

void ReadBack::run()
{
    m_cache.resize(128 << 10);
    m_in.resize(size_t(kReadPiece));
    m_out.resize(size_t(kReadPiece));
    for (;;) {
        std::optional<qint64> size;
        {
            std::unique_lock lock(m_mutex);
            // Woken by expect or writerDone; queued sizes are taken before the end is honoured, so
            // every announced entry is read even after writerDone.
            m_changed.wait(lock, [this] { return !m_sizes.empty() || m_done; });
            if (!m_sizes.empty()) {
                size = m_sizes.front();
                m_sizes.pop_front();
            } else if (!m_ok) {
                return;
            }
        }
        if (!size)
            break;
        if (!readEntry(*size))
            return;
    }
    if (!readCentral())
        return;
    // Writeback is started for the rest since the last mark; a length of 0 runs to the end of the
    // file.
    if (m_syncedTo < m_pos)
        ::sync_file_range(m_fd, off_t(m_syncedTo), 0, SYNC_FILE_RANGE_WRITE);
    m_outcome.complete = true;
    m_outcome.crcs.reserve(m_read.size());
    for (const Read& r : m_read)
        m_outcome.crcs.push_back(r.crc);
    // The per-entry records are released; only the CRCs, in entry order, stay in the outcome.
    m_read = {};
}

std::optional<std::pair<QStringList, QStringList>> testHalves(const std::deque<Expected>& expected, qint64 halvesFrom)
{
    QSet<QByteArray> passwords;
    QStringList names;
    QHash<QString, qint64> bytesOf;
    qint64 total = 0;
    for (const Expected& e : expected) {
        // Folders are left out; links still take a name but bring no work.
        if (e.kind == Zip::Kind::Folder)
            continue;
        if (e.kind == Zip::Kind::File)
            passwords.insert(e.password);
        // A path that appears twice is one name, its work summed.
        auto it = bytesOf.find(e.path);
        if (it == bytesOf.end()) {
            it = bytesOf.insert(e.path, 0);
            names.append(e.path);
        }
        // Only deflated or encrypted entries give the test work; a stored plain file counts 0
        // bytes but still goes into a half.
        const qint64 work = e.deflated || !e.password.isEmpty() ? e.size : 0;
        *it += work;
        total += work;
    }
    passwords.remove(QByteArray());
    // No split below halvesFrom bytes of work, with fewer than two names, or with more than one
    // password, since one test run takes a single password.
    if (total < halvesFrom || names.size() < 2 || passwords.size() > 1)
        return std::nullopt;
    std::pair<QStringList, QStringList> halves;
    qint64 first = 0;
    for (const QString& name : std::as_const(names)) {
        // To the first half while it stays nearer half of the data with the name than without.
        if (halves.first.isEmpty() || first + bytesOf.value(name) / 2 <= total / 2) {
            halves.first.append(name);
            first += bytesOf.value(name);
        } else {
            halves.second.append(name);
        }
    }
    // A split whose second half is empty is no split.
    if (halves.second.isEmpty())
        return std::nullopt;
    return halves;
}

QString difference(const Expected& want, const ListedEntry& got)
{
    const bool folder = want.kind == Zip::Kind::Folder;
    const bool link = want.kind == Zip::Kind::Symlink;
    // Entries are compared in order, so a different path means the listing and the expected order
    // part at this entry.
    if (got.path != want.path)
        return QStringLiteral("expected %1, found %2").arg(want.path, got.path);
    if (got.folder != folder || got.symlink != link)
        return QStringLiteral("%1 changed its type").arg(want.path);
    if (got.encrypted != !want.password.isEmpty())
        return QStringLiteral("%1 changed its encryption").arg(want.path);
    // AE-2 keeps no CRC: there the test's authentication of every byte stands in for it.
    const bool crcListed = want.password.isEmpty();
    // Folders have no size or CRC to compare; for a plain file, a listing with no CRC counts as
    // changed data.
    if (!folder && (got.size != want.size || (crcListed && (!got.crc || *got.crc != want.crc))))
        return QStringLiteral("%1 changed its data").arg(want.path);
    // The mode is compared only when both sides have one, the time only when the listing shows it.
    if (want.mode && got.mode && *got.mode != *want.mode)
        return QStringLiteral("%1 changed its mode").arg(want.path);
    // The listing shows the NTFS time, in 100 ns.
    if (got.modified && (got.modified->seconds != want.modified.seconds ||
                         got.modified->nanoseconds / 100 != want.modified.nanoseconds / 100))
        return QStringLiteral("%1 changed its time").arg(want.path);
    return {};
}

ZipCheckResult checkZip(const QString& archiver, const QString& folder, const QString& zipPath,
                        std::deque<Expected> expected, const ZipCheckOptions& options)
{
    ZipCheckResult out;
    const std::function<void(double)>& progress = options.progress;
    const QMap<QByteArray, QStringList> groups = filesByPassword(expected);
    // Split before the listing's comparison takes the expected entries.
    const std::optional<std::pair<QStringList, QStringList>> halves =
        QThread::idealThreadCount() > 1 ? testHalves(expected, options.halvesFrom) : std::nullopt;
    QString mismatch;
    Shell32::ChildResult listed;
    int syncError = 0;
    std::optional<Concurrent> durable;
    if (options.makeDurable)
        durable.emplace([&] {
            const int fd = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0)
                syncError = errno;
            if (fd >= 0)
                ::close(fd);
        });
    const auto listZip = [&] {
        ListingReader reader;
        // Each listed entry is compared with the front of expected and then consumed; after the
        // first mismatch, later entries are ignored, so the first difference is the one reported.
        reader.onEntry = [&](ListedEntry&& e) {
            if (!mismatch.isEmpty())
                return;
            if (expected.empty()) {
                mismatch = QStringLiteral("%1 not written").arg(e.path);
                return;
            }
            mismatch = difference(expected.front(), e);
            expected.pop_front();
        };
        listed = SevenZip::list(archiver, folder, zipPath, reader);
        const QString type = reader.finish().type;
        // A listing that ran but read another format wins over any entry mismatch; otherwise
        // expected entries left over are missing from the ZIP.
        if (listed.succeeded() && type.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
            mismatch =
                QStringLiteral("read as %1, not as a ZIP").arg(type.isEmpty() ? QStringLiteral("nothing") : type);
        else if (mismatch.isEmpty() && !expected.empty())
            mismatch = QStringLiteral("%1 missing").arg(expected.front().path);
    };
    std::optional<Concurrent> lister;
    // With listFirst, the listing ends before any test, so a wrong ZIP is never tested; otherwise
    // it runs in its own thread beside the tests.
    if (options.listFirst)
        listZip();
    else
        lister.emplace(listZip);

    // Tests the files a list names (none: every file) under one password; a list that could not be written
    // sets listFailure.
    const auto test = [&](const QStringList* names, const QByteArray& password, const std::function<void(int)>& percent,
                          Failure& listFailure) -> Shell32::ChildResult {
        // The list file is a temporary in folder, which lives until the archiver run has returned.
        QTemporaryFile file(SevenZip::listFileTemplate(folder));
        QString listFile;
        if (names) {
            if (!SevenZip::writeListFile(file, *names)) {
                // errno is taken right after the failed write, before anything else can change it.
                listFailure = {text(Reason::kCannotWriteWork), folder, errno};
                return {};
            }
            listFile = file.fileName();
        }
        ArchiverProgress percentages;
        // A password reaches the archiver on its standard input, followed by a newline, rather
        // than on its command line.
        const bool withPassword = !password.isEmpty();
        return Shell32::RunAndWait(archiver,
                                   SevenZip::withProgress(SevenZip::testArguments(zipPath, withPassword, listFile)),
                                   {.windowStyle = 0,
                                    .workingDirectory = folder,
                                    .environment = SevenZip::environment(),
                                    .input = withPassword ? password + '\n' : QByteArray(),
                                    .onError = [&](const QByteArray& bytes) {
                                        // Progress text arrives on the archiver's error stream;
                                        // percent is called only when feed reports a value.
                                        if (percent && percentages.feed(bytes))
                                            percent(percentages.percent());
                                    }});
    };

    // One test for the whole ZIP when a single password (or none) opens it, in two halves side by side when it
    // holds much data; else one per password, each over the files it protects.
    Shell32::ChildResult tested;
    Failure listFileFailure;
    QList<QByteArray> passwords = groups.keys();
    passwords.removeAll(QByteArray());
    const bool whole = passwords.size() <= 1;
    // This case applies only with listFirst, since otherwise the listing is still running.
    if (options.listFirst && (!listed.succeeded() || !mismatch.isEmpty())) {
        // Not the ZIP expected: nothing to test.
    } else if (options.readBack) {
        // Read back already, every byte: the listing is what is left.
    } else if (halves) {
        // Halves exist only under at most one password, so value(0) is that password, or empty
        // when nothing is encrypted.
        const QByteArray password = passwords.value(0);
        Shell32::ChildResult other;
        Failure otherListFailure;
        {
            // The other half tells no progress: the bar moves from this thread only.
            Concurrent otherHalf([&] { other = test(&halves->second, password, {}, otherListFailure); });
            tested = test(
                &halves->first, password,
                [&](int percent) {
                    if (progress)
                        progress(percent / 100.0);
                },
                listFileFailure);
        }
        // The first half's result stands only when it failed without the other being stopped;
        // otherwise the other half's result is taken, so a stop or a failure in either one is
        // kept.
        if (tested.succeeded() || other.stopped)
            tested = other;
        // The first list file failure is kept.
        if (!listFileFailure.failed())
            listFileFailure = otherListFailure;
    } else {
        // With several passwords, each group is a pass, the plain files included under the empty
        // password, which sorts first.
        if (!whole)
            passwords = groups.keys();
        const int passes = whole ? 1 : int(passwords.size());
        // Each later pass runs only while the earlier ones succeeded and their list files were
        // written.
        for (int pass = 0; pass < passes && tested.succeeded() && !listFileFailure.failed(); ++pass) {
            const QStringList names = groups.value(passwords.value(pass));
            tested = test(
                whole ? nullptr : &names, passwords.value(pass),
                [&](int percent) {
                    // Progress spreads over the passes: 50% into the second of three passes gives
                    // (1 + 0.5) / 3 = 0.5.
                    if (progress)
                        progress((pass + percent / 100.0) / passes);
                },
                listFileFailure);
        }
    }
    // Both threads are joined before any of the results they set are read.
    if (lister)
        lister->wait();
    if (durable)
        durable->wait();
    // Only one failure is reported, chosen in this order: a stop, a list file not written, a
    // failed fsync, a failed test or listing, then a mismatch.
    if (tested.stopped || listed.stopped) {
        out.stopped = true;
        out.failure = {text(Reason::kStopped)};
    } else if (listFileFailure.failed()) {
        out.failure = listFileFailure;
    } else if (syncError != 0) {
        out.failure = {text(Reason::kCannotWriteZip), zipPath, syncError};
    } else if (!tested.succeeded() || !listed.succeeded()) {
        // The ZIP just written is what failed the archiver's test, whatever its messages say of it; a failed
        // start is said as such.
        const Shell32::ChildResult& failed = !tested.succeeded() ? tested : listed;
        out.failure = failed.started() ? Failure{text(Reason::kDamaged), zipPath, 0, failed.exitCode}
                                       : SevenZip::runFailure(failed, {});
    } else if (!mismatch.isEmpty()) {
        out.failure = {text(Reason::kMismatch) + QStringLiteral(": ") + mismatch, zipPath};
    }
    return out;
}

} // namespace Convert
