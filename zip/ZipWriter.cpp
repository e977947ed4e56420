#include "ZipWriter.h"

#include "WinZipAes.h"
#include "ZipRecords.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Zip {

QByteArray localPath(const QString& path)
{
    return QFile::encodeName(path);
}

namespace {

using Records::Header;

constexpr qint64 kSampleSize = 64 * 1024;
// Storing wins when deflating the sample saves less than this share of it.
constexpr qint64 kSampleLimit = kSampleSize * 98 / 100;
constexpr qint64 kChunkSize = 1 << 20;
constexpr qint64 kWindowSize = 32 * 1024;
// Small files go to the workers in batches, so a tree of tiny files does not cost a task each.
constexpr qint64 kBatchBytes = 1 << 20;
constexpr qsizetype kBatchEntries = 256;
constexpr qsizetype kOutputBuffer = 1 << 20;
constexpr auto kWakeInterval = std::chrono::milliseconds(50);

// Measured against 7-Zip's default ZIP Deflate in CPU time: libdeflate 7 writes 0.3 % more than it on
// bench_zip's text but 1.3-3.1 % more on source code, Python and fq-bench-archives' text, in a fifth of
// its time; 8 and 9 still 0.7-3 % more; the near-optimal 10 writes 0.1-1.6 % less in 0.6 of its time. The
// default must not write larger ZIPs than 7-Zip did, so it takes 10.
int libdeflateLevel(Level level)
{
    switch (level) {
    case Level::Store:
    case Level::Fast:
        return 1;
    case Level::Normal:
        return 10;
    case Level::Best:
        return 12;
    }
    return 10;
}

// For chunked files: no zlib level comes within 2.5 % of 7-Zip, and 9 is twice as slow as 6 for 0.5 %.
int zlibLevel(Level level)
{
    switch (level) {
    case Level::Store:
    case Level::Fast:
        return 1;
    case Level::Normal:
        return 6;
    case Level::Best:
        return 9;
    }
    return 6;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString displayPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

quint32 unixMode(const Entry& e)
{
    switch (e.kind) {
    case Kind::Folder:
        return 0040000 | e.permissions.value_or(0755);
    case Kind::Symlink:
        return 0120777;
    case Kind::File:
        break;
    }
    return 0100000 | e.permissions.value_or(0644);
}

// libdeflate compressors and zlib streams must not be shared between threads; every task borrows one.
class Compressors
{
public:
    Compressors(int deflateLevel, int zlibLevel) : m_deflateLevel(deflateLevel), m_zlibLevel(zlibLevel) {}
    ~Compressors()
    {
        for (libdeflate_compressor* c : m_deflaters)
            libdeflate_free_compressor(c);
        for (z_stream* z : m_streams) {
            deflateEnd(z);
            delete z;
        }
    }

    libdeflate_compressor* takeDeflater()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_deflaters.empty()) {
                libdeflate_compressor* c = m_deflaters.back();
                m_deflaters.pop_back();
                return c;
            }
        }
        return libdeflate_alloc_compressor(m_deflateLevel);
    }
    void giveBack(libdeflate_compressor* c)
    {
        std::lock_guard lock(m_mutex);
        m_deflaters.push_back(c);
    }

    // A raw Deflate stream (no zlib wrapper), as ZIP wants.
    z_stream* takeStream()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_streams.empty()) {
                z_stream* z = m_streams.back();
                m_streams.pop_back();
                return z;
            }
        }
        auto z = std::make_unique<z_stream>();
        std::memset(z.get(), 0, sizeof(z_stream));
        if (deflateInit2(z.get(), m_zlibLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            return nullptr;
        return z.release();
    }
    void giveBack(z_stream* z)
    {
        std::lock_guard lock(m_mutex);
        m_streams.push_back(z);
    }

private:
    const int m_deflateLevel;
    const int m_zlibLevel;
    std::mutex m_mutex;
    std::vector<libdeflate_compressor*> m_deflaters;
    std::vector<z_stream*> m_streams;
};

// The outcome of reading and packing one entry's data, ready to follow its local header.
struct Packed
{
    QByteArray data; // stored or deflated bytes, inside the AES salt, verifier and MAC when encrypted
    quint32 crc = 0;
    qint64 size = 0;
    bool deflated = false;
};

struct Failure
{
    Error error = Error::None;
    QString text;
    qsizetype entry = -1;
    int systemError = 0; // errno of the call that failed, when one did
};

// A file above the whole-file limit, read and compressed in chunks that join into one Deflate stream.
struct LargeFile
{
    qsizetype entry = -1;
    int fd = -1;
    qint64 size = 0;
    bool deflate = false;
    ~LargeFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One task's work, written in submission order: a batch of whole entries or one chunk of a large file.
struct Unit
{
    qsizetype first = 0;
    qsizetype count = 0; // entries in a batch; 0 for a chunk
    std::vector<Packed> packed;
    std::shared_ptr<LargeFile> file;
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray chunk;
    quint32 chunkCrc = 0;
    // Guarded by the job's mutex: the bytes charged against the budget, and whether the task ended.
    qint64 charge = 0;
    bool done = false;
    Failure failure;
};

// Opens a source file (relative to folder, or AT_FDCWD) without following a link or blocking on a FIFO; it
// must be a regular file of the listed size.
int openSource(int folder, const Entry& e, Failure* failure, qsizetype index)
{
    const int fd = ::openat(folder, e.sourcePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *failure = {
            Error::Read,
            QStringLiteral("cannot read %1: %2")
                .arg(displayPath(e.sourcePath), error == ELOOP ? QStringLiteral("it is a link") : errnoText(error)),
            index, error};
        return -1;
    }
    struct stat st = {};
    QString problem;
    if (::fstat(fd, &st) != 0)
        problem = errnoText(errno);
    else if (!S_ISREG(st.st_mode))
        problem = QStringLiteral("not a regular file");
    else if (st.st_size != e.size)
        problem = QStringLiteral("its size changed from %1 to %2 bytes").arg(e.size).arg(qint64(st.st_size));
    if (!problem.isEmpty()) {
        ::close(fd);
        *failure = {Error::Read, QStringLiteral("cannot read %1: %2").arg(displayPath(e.sourcePath), problem), index};
        return -1;
    }
    return fd;
}

// Reads exactly size bytes at offset; a short read means the file shrank.
QString readAt(int fd, char* out, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errnoText(errno);
        if (n == 0)
            return QStringLiteral("the file shrank while it was read");
        out += n;
        size -= n;
        offset += n;
    }
    return {};
}

bool encryptInto(QByteArray* data, const QByteArray& password, QString* error)
{
    WinZipAes aes;
    if (!aes.begin(password)) {
        *error = QString::fromUtf8(aes.error());
        return false;
    }
    QByteArray framed;
    framed.reserve(data->size() + WinZipAes::kOverhead);
    framed.append(aes.header());
    framed.append(*data);
    QByteArray mac;
    if (!aes.encrypt(framed.data() + WinZipAes::kHeaderSize, data->size()) || !aes.finish(&mac)) {
        *error = QString::fromUtf8(aes.error());
        return false;
    }
    framed.append(mac);
    *data = std::move(framed);
    return true;
}

class Job
{
public:
    Job(const QString& zipPath, const QList<Entry>& entries, const Options& options)
        : m_zipPath(zipPath), m_entries(entries), m_options(options),
          m_compressors(libdeflateLevel(options.level), zlibLevel(options.level))
    {
        const int threads = options.threads > 0 ? options.threads : QThread::idealThreadCount();
        m_pool.setMaxThreadCount(std::max(1, threads));
        m_maxUnits = qsizetype(4 * m_pool.maxThreadCount() + 4);
        // A folder that cannot be opened fails the first file read from it (EBADF).
        if (!options.sourceFolder.isEmpty())
            m_sourceFolder = ::open(options.sourceFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    ~Job()
    {
        stopWorkers();
        if (m_sourceFolder >= 0)
            ::close(m_sourceFolder);
    }

    const QByteArray& passwordOf(const Entry& e) const { return e.password ? *e.password : m_options.password; }

    Result run();

private:
    bool validate();
    // Submitting (the writer's thread).
    void submitMore();
    qsizetype batchEnd(qsizetype first, qint64* cost) const;
    bool startLargeFile(qsizetype index);
    bool worthDeflating(libdeflate_compressor* c, const char* data, qint64 size) const;
    // Packing (workers).
    void packBatch(Unit* u);
    void packChunk(Unit* u);
    Packed packEntry(qsizetype index, Failure* failure);
    void finished(Unit* u, qint64 held);
    // Writing (the writer's thread).
    bool writeUnit(Unit& u);
    bool writeChunk(Unit& u);
    bool put(const char* data, qint64 size);
    bool put(const QByteArray& bytes) { return put(bytes.constData(), bytes.size()); }
    bool flush();
    bool rewrite(qint64 offset, const QByteArray& bytes);
    bool finishArchive();
    Header headerFor(qsizetype index) const;
    bool writeFailed(const char* call, int error);
    void fail(Failure failure);
    bool isCancelled() const { return m_options.cancelled && m_options.cancelled(); }
    void reportProgress(bool last);
    void stopWorkers();

    const QString m_zipPath;
    const QList<Entry>& m_entries;
    const Options& m_options;
    Compressors m_compressors;
    QThreadPool m_pool;
    qsizetype m_maxUnits = 0;
    int m_sourceFolder = AT_FDCWD;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    qint64 m_charged = 0;   // guarded by m_mutex
    quint64 m_finished = 0; // tasks ended, guarded by m_mutex
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_packedBytes{0};

    // The writer's thread only.
    std::deque<std::unique_ptr<Unit>> m_units;
    qsizetype m_nextEntry = 0;
    std::shared_ptr<LargeFile> m_large;
    qint64 m_largeOffset = 0;
    std::unique_ptr<WinZipAes> m_largeAes;
    quint32 m_largeCrc = 0;
    qint64 m_largeStored = 0;
    std::vector<Header> m_headers;
    int m_fd = -1;
    bool m_created = false;
    qint64 m_pos = 0;
    QByteArray m_buffer;
    qint64 m_total = 0;
    qint64 m_reported = -1;
    Failure m_failure;
};

bool Job::validate()
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries.at(i);
        QByteArray problem = Records::nameProblem(e.name, e.kind == Kind::Folder);
        if (problem.isEmpty() && e.kind == Kind::File && e.size < 0)
            problem = "negative size";
        if (!problem.isEmpty()) {
            fail({Error::Entry,
                  QStringLiteral("cannot store \"%1\" in a ZIP: %2")
                      .arg(QString::fromUtf8(e.name), QString::fromUtf8(problem)),
                  i});
            return false;
        }
        if (e.kind == Kind::File)
            m_total += e.size;
    }
    return true;
}

void Job::fail(Failure failure)
{
    if (m_failure.error == Error::None)
        m_failure = std::move(failure);
    m_stop = true;
}

bool Job::writeFailed(const char* call, int error)
{
    fail({Error::Write,
          QStringLiteral("cannot write %1 (%2): %3").arg(m_zipPath, QLatin1String(call), errnoText(error)), -1, error});
    return false;
}

Result Job::run()
{
    Result result;
    m_headers.reserve(size_t(m_entries.size()));
    if (validate()) {
        const mode_t mode = m_options.fileMode.value_or(0666) & 0777;
        m_fd = ::open(QFile::encodeName(m_zipPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0)
            fail({Error::Write, QStringLiteral("cannot create %1: %2").arg(m_zipPath, errnoText(errno)), -1, errno});
        m_created = m_fd >= 0;
        // Created no wider than asked (the umask can only narrow it); the exact bits are set before the
        // first byte is written.
        if (m_created && m_options.fileMode && ::fchmod(m_fd, mode) != 0)
            writeFailed("fchmod", errno);
    }
    m_buffer.reserve(kOutputBuffer);
    while (m_failure.error == Error::None) {
        submitMore();
        if (m_failure.error != Error::None || m_units.empty())
            break;
        Unit* front = m_units.front().get();
        bool ready = false;
        {
            std::unique_lock lock(m_mutex);
            const quint64 seen = m_finished;
            m_wake.wait_for(lock, kWakeInterval, [&] { return front->done || m_finished != seen; });
            ready = front->done;
        }
        reportProgress(false);
        if (isCancelled()) {
            fail({Error::Cancelled, QStringLiteral("stopped")});
            break;
        }
        if (!ready)
            continue;
        if (front->failure.error != Error::None) {
            fail(front->failure);
            break;
        }
        if (!writeUnit(*front))
            break;
        {
            std::lock_guard lock(m_mutex);
            m_charged -= front->charge;
        }
        m_units.pop_front();
        if (isCancelled())
            fail({Error::Cancelled, QStringLiteral("stopped")});
    }
    if (m_failure.error == Error::None)
        finishArchive();

    stopWorkers();
    if (m_fd >= 0 && ::close(m_fd) != 0 && m_failure.error == Error::None)
        writeFailed("close", errno);
    m_fd = -1;
    if (m_failure.error != Error::None) {
        if (m_created)
            ::unlink(QFile::encodeName(m_zipPath).constData());
        result.error = m_failure.error;
        result.errorText = m_failure.text;
        result.systemError = m_failure.systemError;
        result.failedEntry = m_failure.entry;
        return result;
    }
    reportProgress(true);
    result.zipSize = m_pos;
    result.written.reserve(m_entries.size());
    for (const Header& h : m_headers)
        result.written.append(
            {h.crc32, qint64(h.size), qint64(h.storedSize), h.method == Records::kDeflated, h.encrypted});
    return result;
}

void Job::stopWorkers()
{
    m_stop = true;
    m_pool.clear();
    m_pool.waitForDone();
}

void Job::reportProgress(bool last)
{
    if (!m_options.progress)
        return;
    const qint64 done = last ? m_total : std::min(m_packedBytes.load(), m_total);
    if (done <= m_reported && !last)
        return;
    m_reported = done;
    m_options.progress(done, m_total);
}

qsizetype Job::batchEnd(qsizetype first, qint64* cost) const
{
    qint64 bytes = 0;
    qsizetype i = first;
    *cost = 0;
    while (i < m_entries.size() && i - first < kBatchEntries) {
        const Entry& e = m_entries.at(i);
        const qint64 size = e.kind == Kind::File ? e.size : e.linkTarget.size();
        if (e.kind == Kind::File && size > m_options.wholeFileLimit)
            break;
        if (i > first && bytes + size > kBatchBytes)
            break;
        bytes += size;
        // The file's bytes, a compressed copy of at most the same size, the sample's and the AES framing.
        *cost += 2 * size + (size > kSampleSize ? kSampleLimit : 0) + WinZipAes::kOverhead;
        ++i;
    }
    return i;
}

void Job::submitMore()
{
    while (m_failure.error == Error::None) {
        auto unit = std::make_unique<Unit>();
        qsizetype end = -1;
        if (m_large) {
            unit->length = std::min(kChunkSize, m_large->size - m_largeOffset);
            unit->charge = m_large->deflate ? 2 * unit->length + kWindowSize + 64 * 1024 : unit->length;
        } else if (m_nextEntry >= m_entries.size()) {
            return;
        } else if (const Entry& e = m_entries.at(m_nextEntry);
                   e.kind == Kind::File && e.size > m_options.wholeFileLimit) {
            unit->length = kChunkSize;
            unit->charge = 2 * kChunkSize + kWindowSize + 64 * 1024;
        } else {
            end = batchEnd(m_nextEntry, &unit->charge);
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_units.empty() &&
                (m_charged + unit->charge > m_options.memoryBudget || qsizetype(m_units.size()) >= m_maxUnits))
                return;
            m_charged += unit->charge;
        }
        Unit* u = unit.get();
        if (end >= 0) {
            u->first = m_nextEntry;
            u->count = end - m_nextEntry;
            m_nextEntry = end;
            m_units.push_back(std::move(unit));
            m_pool.start([this, u] { packBatch(u); });
            continue;
        }
        if (!m_large) {
            if (!startLargeFile(m_nextEntry)) {
                std::lock_guard lock(m_mutex);
                m_charged -= u->charge;
                return;
            }
            ++m_nextEntry;
        }
        u->first = m_large->entry;
        u->file = m_large;
        u->offset = m_largeOffset;
        u->length = std::min(kChunkSize, m_large->size - m_largeOffset);
        m_largeOffset += u->length;
        if (m_largeOffset >= m_large->size)
            m_large.reset();
        m_units.push_back(std::move(unit));
        m_pool.start([this, u] { packChunk(u); });
    }
}

bool Job::worthDeflating(libdeflate_compressor* c, const char* data, qint64 size) const
{
    if (size > kSampleSize) {
        QByteArray sample(kSampleLimit, Qt::Uninitialized);
        if (libdeflate_deflate_compress(c, data, size_t(kSampleSize), sample.data(), size_t(sample.size())) == 0)
            return false;
    }
    return true;
}

bool Job::startLargeFile(qsizetype index)
{
    Failure failure;
    const Entry& e = m_entries.at(index);
    auto file = std::make_shared<LargeFile>();
    file->entry = index;
    file->size = e.size;
    file->fd = openSource(m_sourceFolder, e, &failure, index);
    if (file->fd < 0) {
        fail(failure);
        return false;
    }
    if (m_options.level != Level::Store) {
        const qint64 n = std::min(kSampleSize + 1, e.size);
        QByteArray sample(n, Qt::Uninitialized);
        if (const QString problem = readAt(file->fd, sample.data(), n, 0); !problem.isEmpty()) {
            fail({Error::Read, QStringLiteral("cannot read %1: %2").arg(displayPath(e.sourcePath), problem), index});
            return false;
        }
        libdeflate_compressor* c = m_compressors.takeDeflater();
        if (!c) {
            fail({Error::Write, QStringLiteral("out of memory")});
            return false;
        }
        file->deflate = worthDeflating(c, sample.constData(), n);
        m_compressors.giveBack(c);
    }
    m_large = std::move(file);
    m_largeOffset = 0;
    return true;
}

void Job::finished(Unit* u, qint64 held)
{
    {
        std::lock_guard lock(m_mutex);
        m_charged += held - u->charge;
        u->charge = held;
        u->done = true;
        ++m_finished;
    }
    m_wake.notify_all();
}

void Job::packBatch(Unit* u)
{
    qint64 held = 0;
    u->packed.reserve(size_t(u->count));
    for (qsizetype i = u->first; i < u->first + u->count && !m_stop; ++i) {
        u->packed.push_back(packEntry(i, &u->failure));
        if (u->failure.error != Error::None)
            break;
        held += u->packed.back().data.capacity();
    }
    finished(u, held);
}

Packed Job::packEntry(qsizetype index, Failure* failure)
{
    const Entry& e = m_entries.at(index);
    Packed p;
    if (e.kind == Kind::Folder)
        return p;
    if (e.kind == Kind::Symlink) {
        p.data = e.linkTarget;
    } else {
        const int fd = openSource(m_sourceFolder, e, failure, index);
        if (fd < 0)
            return p;
        p.data = QByteArray(e.size, Qt::Uninitialized);
        QString problem = readAt(fd, p.data.data(), e.size, 0);
        char extra = 0;
        if (problem.isEmpty() && ::pread(fd, &extra, 1, off_t(e.size)) > 0)
            problem = QStringLiteral("the file grew while it was read");
        ::close(fd);
        if (!problem.isEmpty()) {
            *failure = {Error::Read, QStringLiteral("cannot read %1: %2").arg(displayPath(e.sourcePath), problem),
                        index};
            return {};
        }
        m_packedBytes += e.size;
    }
    p.size = p.data.size();
    p.crc = quint32(libdeflate_crc32(0, p.data.constData(), size_t(p.size)));

    if (e.kind == Kind::File && m_options.level != Level::Store && p.size > 0) {
        libdeflate_compressor* c = m_compressors.takeDeflater();
        if (!c) {
            *failure = {Error::Write, QStringLiteral("out of memory")};
            return {};
        }
        if (worthDeflating(c, p.data.constData(), p.size)) {
            // One byte short of the input: a result that is not smaller does not fit, and the file is stored.
            QByteArray out(p.size - 1, Qt::Uninitialized);
            const size_t n = out.isEmpty() ? 0
                                           : libdeflate_deflate_compress(c, p.data.constData(), size_t(p.size),
                                                                         out.data(), size_t(out.size()));
            if (n > 0) {
                p.data = QByteArray();
                // Give back the unused part of a buffer sized for the worst case (a shrinking realloc).
                out.truncate(qsizetype(n));
                out.squeeze();
                p.data = std::move(out);
                p.deflated = true;
            }
        }
        m_compressors.giveBack(c);
    }
    if (e.kind == Kind::File && !passwordOf(e).isEmpty()) {
        QString problem;
        if (!encryptInto(&p.data, passwordOf(e), &problem)) {
            *failure = {Error::Write, QStringLiteral("cannot encrypt %1: %2").arg(QString::fromUtf8(e.name), problem)};
            return {};
        }
    }
    return p;
}

void Job::packChunk(Unit* u)
{
    if (m_stop) {
        finished(u, 0);
        return;
    }
    const LargeFile& file = *u->file;
    const Entry& e = m_entries.at(file.entry);
    // Each chunk after the first is primed with the 32 KiB before it, so the joined stream loses nothing.
    const qint64 start = file.deflate ? std::max<qint64>(0, u->offset - kWindowSize) : u->offset;
    const qint64 dictionary = u->offset - start;
    QByteArray input(dictionary + u->length, Qt::Uninitialized);
    if (const QString problem = readAt(file.fd, input.data(), input.size(), start); !problem.isEmpty()) {
        u->failure = {Error::Read, QStringLiteral("cannot read %1: %2").arg(displayPath(e.sourcePath), problem),
                      file.entry};
        finished(u, 0);
        return;
    }
    u->chunkCrc = quint32(libdeflate_crc32(0, input.constData() + dictionary, size_t(u->length)));
    m_packedBytes += u->length;
    if (!file.deflate) {
        u->chunk = std::move(input);
        finished(u, u->chunk.capacity());
        return;
    }
    z_stream* z = m_compressors.takeStream();
    if (!z) {
        u->failure = {Error::Write, QStringLiteral("out of memory")};
        finished(u, 0);
        return;
    }
    const bool last = u->offset + u->length == file.size;
    // Every chunk but the last ends on a byte boundary with an empty stored block, so the next one's
    // blocks can follow it directly.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    deflateReset(z);
    if (dictionary > 0)
        deflateSetDictionary(z, reinterpret_cast<const Bytef*>(input.constData()), uInt(dictionary));
    QByteArray out(qsizetype(deflateBound(z, uLong(u->length)) + 64), Qt::Uninitialized);
    z->next_in = reinterpret_cast<Bytef*>(input.data() + dictionary);
    z->avail_in = uInt(u->length);
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = uInt(out.size());
    bool ok = true;
    for (;;) {
        if (z->avail_out == 0) {
            out.resize(out.size() * 2);
            z->next_out = reinterpret_cast<Bytef*>(out.data() + z->total_out);
            z->avail_out = uInt(out.size() - qsizetype(z->total_out));
        }
        const int rc = deflate(z, flush);
        if (rc == Z_STREAM_ERROR) {
            ok = false;
            break;
        }
        if (last ? rc == Z_STREAM_END : (z->avail_in == 0 && z->avail_out != 0))
            break;
    }
    out.truncate(qsizetype(z->total_out));
    out.squeeze();
    m_compressors.giveBack(z);
    if (!ok)
        u->failure = {Error::Write, QStringLiteral("cannot compress %1").arg(QString::fromUtf8(e.name))};
    u->chunk = std::move(out);
    finished(u, u->chunk.capacity());
}

Header Job::headerFor(qsizetype index) const
{
    const Entry& e = m_entries.at(index);
    Header h;
    h.utf8Name = Records::isUtf8Name(e.name);
    h.unixMode = unixMode(e);
    h.mtime = e.mtime;
    h.localOffset = quint64(m_pos);
    h.encrypted = e.kind == Kind::File && !passwordOf(e).isEmpty();
    return h;
}

bool Job::writeUnit(Unit& u)
{
    if (u.count == 0)
        return writeChunk(u);
    for (qsizetype k = 0; k < u.count; ++k) {
        const qsizetype index = u.first + k;
        Packed& p = u.packed.at(size_t(k));
        Header h = headerFor(index);
        h.method = p.deflated ? Records::kDeflated : Records::kStored;
        h.crc32 = p.crc;
        h.size = quint64(p.size);
        h.storedSize = quint64(p.data.size());
        h.localZip64 = h.size >= Records::kMax32 || h.storedSize >= Records::kMax32;
        if (!put(Records::localHeader(m_entries.at(index).name, h)) || !put(p.data))
            return false;
        p.data = QByteArray();
        m_headers.push_back(h);
    }
    return true;
}

bool Job::writeChunk(Unit& u)
{
    const LargeFile& file = *u.file;
    const QByteArray& name = m_entries.at(file.entry).name;
    if (u.offset == 0) {
        Header h = headerFor(file.entry);
        h.method = file.deflate ? Records::kDeflated : Records::kStored;
        // The sizes are not known yet: room for ZIP64 sizes whenever the result could reach 4 GiB.
        const qint64 worst = file.size + (file.deflate ? file.size / 256 + (1 << 20) : 0) + WinZipAes::kOverhead;
        h.localZip64 = quint64(worst) >= Records::kMax32;
        m_headers.push_back(h);
        if (!put(Records::localHeader(name, h)))
            return false;
        m_largeCrc = 0;
        m_largeStored = 0;
        m_largeAes.reset();
        if (h.encrypted) {
            m_largeAes = std::make_unique<WinZipAes>();
            if (!m_largeAes->begin(passwordOf(m_entries.at(file.entry)))) {
                fail({Error::Write, QStringLiteral("cannot encrypt %1: %2")
                                        .arg(QString::fromUtf8(name), QString::fromUtf8(m_largeAes->error()))});
                return false;
            }
            const QByteArray header = m_largeAes->header();
            if (!put(header))
                return false;
            m_largeStored += header.size();
        }
    }
    m_largeCrc = quint32(crc32_combine(m_largeCrc, u.chunkCrc, z_off_t(u.length)));
    if (m_largeAes && !m_largeAes->encrypt(u.chunk.data(), u.chunk.size())) {
        fail({Error::Write, QStringLiteral("cannot encrypt %1: %2")
                                .arg(QString::fromUtf8(name), QString::fromUtf8(m_largeAes->error()))});
        return false;
    }
    if (!put(u.chunk))
        return false;
    m_largeStored += u.chunk.size();
    u.chunk = QByteArray();
    if (u.offset + u.length < file.size)
        return true;

    if (m_largeAes) {
        QByteArray mac;
        if (!m_largeAes->finish(&mac)) {
            fail({Error::Write, QStringLiteral("cannot encrypt %1: %2")
                                    .arg(QString::fromUtf8(name), QString::fromUtf8(m_largeAes->error()))});
            return false;
        }
        if (!put(mac))
            return false;
        m_largeStored += mac.size();
        m_largeAes.reset();
    }
    struct stat st = {};
    if (::fstat(file.fd, &st) != 0 || st.st_size != file.size) {
        fail({Error::Read,
              QStringLiteral("cannot read %1: the file changed while it was read")
                  .arg(displayPath(m_entries.at(file.entry).sourcePath)),
              file.entry});
        return false;
    }
    Header& h = m_headers.back();
    h.crc32 = m_largeCrc;
    h.size = quint64(file.size);
    h.storedSize = quint64(m_largeStored);
    return rewrite(qint64(h.localOffset), Records::localHeader(name, h));
}

bool Job::put(const char* data, qint64 size)
{
    // Large pieces go straight to the file, after what is buffered.
    if ((m_buffer.size() + size > kOutputBuffer || size >= kOutputBuffer / 2) && !flush())
        return false;
    if (size >= kOutputBuffer / 2) {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(std::min<qint64>(size, 1 << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return writeFailed("write", errno);
            data += n;
            size -= n;
            m_pos += n;
        }
        return true;
    }
    m_buffer.append(data, qsizetype(size));
    m_pos += size;
    return true;
}

bool Job::flush()
{
    const char* data = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return writeFailed("write", errno);
        data += n;
        left -= n;
    }
    m_buffer.resize(0);
    return true;
}

bool Job::rewrite(qint64 offset, const QByteArray& bytes)
{
    if (!flush())
        return false;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(left), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return writeFailed("pwrite", errno);
        data += n;
        left -= n;
        offset += n;
    }
    return true;
}

bool Job::finishArchive()
{
    const qint64 centralOffset = m_pos;
    QByteArray records;
    for (size_t i = 0; i < m_headers.size(); ++i) {
        Records::appendCentralHeader(records, m_entries.at(qsizetype(i)).name, m_headers[i]);
        if (records.size() >= kOutputBuffer) {
            if (!put(records))
                return false;
            records.resize(0);
        }
    }
    if (!put(records))
        return false;
    const qint64 centralSize = m_pos - centralOffset;
    if (!put(Records::endRecords(m_headers.size(), quint64(centralOffset), quint64(centralSize))) || !flush())
        return false;
    if (::fsync(m_fd) != 0)
        return writeFailed("fsync", errno);
    return true;
}

} // namespace

Result write(const QString& zipPath, const QList<Entry>& entries, const Options& options)
{
    Job job(zipPath, entries, options);
    return job.run();
}

} // namespace Zip
