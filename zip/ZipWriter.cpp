#include "ZipWriter.h"

#include "OutputFile.h"
#include "Packing.h"
#include "WinZipAes.h"
#include "ZipRecords.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Zip {

QByteArray localPath(const QString& path)
{
    return QFile::encodeName(path);
}

namespace {

using Packing::Compressors;
using Packing::kSampleLimit;
using Packing::kSampleSize;
using Packing::kWindowSize;
using Packing::Secret;
using Records::Header;

constexpr qint64 kChunkSize = 1 << 20;
constexpr qint64 kDecideWhenRead = 256 * 1024;
// Small files go to the workers in batches, so a tree of tiny files does not cost a task each.
constexpr qint64 kBatchBytes = 1 << 20;
constexpr qsizetype kBatchEntries = 256;
constexpr auto kWakeInterval = std::chrono::milliseconds(50);
constexpr qsizetype kMaxComment = 0xFFFF;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString displayPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

// The first 65,535 bytes, ending on a whole character when the bytes are UTF-8.
QByteArray cutComment(const QByteArray& comment, bool* cut)
{
    *cut = comment.size() > kMaxComment;
    if (!*cut)
        return comment;
    qsizetype n = kMaxComment;
    if (comment.isValidUtf8()) {
        while (n > 0 && (uchar(comment.at(n)) & 0xC0) == 0x80)
            --n;
    }
    return comment.left(n);
}

struct Failure
{
    Error error = Error::None;
    QString text;
    qsizetype entry = -1;
    int systemError = 0; // errno of the call that failed, when one did
};

// One entry as the workers and the writer need it, apart from its data.
struct EntryInfo
{
    qsizetype index = -1;
    QByteArray name;
    QByteArray comment;
    bool commentCut = false;
    Header header;   // all but the method, CRC, sizes and offset
    Secret password; // empty: not encrypted
    bool file = false;
    bool compress = false; // a file, at a level other than Store
    std::optional<quint32> knownCrc;
};

// A whole entry: its data as read, then packed (stored or deflated bytes, inside the AES salt, verifier and
// MAC when encrypted).
struct Whole
{
    EntryInfo info;
    QByteArray data;
    quint32 crc = 0;
    qint64 size = 0;
    std::optional<bool> deflate; // the store decision, once made (as it is read for a large entry)
    bool deflated = false;
    bool packed = false; // stored as read, its CRC known: nothing left for a worker
};

// An entry above the whole-file limit, read and compressed in chunks that join into one Deflate stream.
struct Large
{
    EntryInfo info;
    qint64 size = 0;
    bool deflate = false; // set before its first chunk is packed
};

// One task's work, written in submission order: a batch of whole entries or one chunk of a large one.
struct Unit
{
    std::vector<Whole> batch;
    std::shared_ptr<Large> large; // set for a chunk
    qint64 offset = 0;
    qint64 length = 0;
    // A chunk's input is the end of the one before (priming the compressor) and then its own bytes; its
    // output replaces it.
    qint64 dictionary = 0;
    QByteArray chunk;
    quint32 chunkCrc = 0;
    // Guarded by the job's mutex: the bytes charged against the budget, and whether the task ended.
    qint64 charge = 0;
    bool done = false;
    Failure failure;
};

quint32 crcOf(const Whole& w)
{
    return w.info.knownCrc ? *w.info.knownCrc : quint32(libdeflate_crc32(0, w.data.constData(), size_t(w.size)));
}

} // namespace

quint32 unixMode(const Entry& e)
{
    switch (e.kind) {
    case Kind::Folder:
        return 0040000 | (e.permissions.value_or(0755) & 07777);
    case Kind::Symlink:
        return 0120000 | (e.permissions.value_or(0777) & 07777);
    case Kind::File:
        break;
    }
    return 0100000 | (e.permissions.value_or(0644) & 07777);
}

class StreamWriter::Job
{
public:
    Job(const QString& zipPath, const Options& options);
    ~Job();

    bool add(const Entry& e, const Reader& reader);
    bool addCopy(const Entry& e, qsizetype of);
    Result finish(const QByteArray& archiveComment);

private:
    // Taking entries in (the caller's thread).
    bool checkEntry(const Entry& e, qsizetype index);
    EntryInfo infoFor(const Entry& e, qsizetype index) const;
    void addWhole(const Entry& e, const Reader& reader, qsizetype index);
    void addLarge(const Entry& e, const Reader& reader, qsizetype index);
    bool readExactly(const Entry& e, const Reader& reader, char* out, qint64 size, qint64 before, qsizetype index);
    bool readEnd(const Entry& e, const Reader& reader, qsizetype index);
    void readFailed(const Entry& e, qsizetype index, const QString& reason, int systemError = 0);
    bool reserve(qint64 cost);
    void submit(std::unique_ptr<Unit> unit);
    void submitBatch();
    // Packing (workers).
    void packBatch(Unit* u);
    bool pack(Whole& w, QByteArray* scratch, Failure* failure);
    void packChunk(Unit* u);
    void finished(Unit* u, qint64 held);
    // Writing (the caller's thread).
    bool writeDone(bool wait);
    bool writeUnit(Unit& u);
    bool writeChunk(Unit& u);
    void copy(const Entry& e, qsizetype of, qsizetype index);
    void record(const EntryInfo& info, const Header& h, qint64 dataAt);
    bool putLocalHeader(const QByteArray& name, const Header& h);
    bool put(const char* data, qint64 size) { return m_file.put(data, size) || fileFailed(); }
    bool put(const QByteArray& bytes) { return put(bytes.constData(), bytes.size()); }
    bool finishArchive(const QByteArray& comment);
    bool fileFailed();
    bool encryptFailed(const QByteArray& name, const QByteArray& why);
    void fail(Failure failure);
    bool failed() const { return m_failure.error != Error::None; }
    bool cancelRequested();
    void reportProgress(bool last);
    void stopWorkers();
    void abandon();

    const QString m_zipPath;
    Options m_options;
    Secret m_password;
    Compressors m_compressors;
    QThreadPool m_pool;
    qsizetype m_maxUnits = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    qint64 m_charged = 0;   // guarded by m_mutex
    quint64 m_finished = 0; // tasks ended, guarded by m_mutex
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_packedBytes{0};

    // The caller's thread only.
    std::deque<std::unique_ptr<Unit>> m_units;
    std::unique_ptr<Unit> m_batch; // whole entries read but not yet handed to the workers
    qint64 m_batchBytes = 0;
    qsizetype m_added = 0;
    bool m_closed = false;
    // The chunked entry being written.
    Header m_largeHeader;
    std::unique_ptr<WinZipAes> m_largeAes;
    quint32 m_largeCrc = 0;
    qint64 m_largeStored = 0;
    // What is written: the central directory grows with every entry.
    QByteArray m_central;
    QList<Written> m_written;
    // Where each entry's packed data starts in the file (-1: none), for copies of it.
    QList<qint64> m_dataAt;
    OutputFile m_file;
    QByteArray m_header; // the local header being written, its buffer kept from entry to entry
    qint64 m_total = 0;  // sizes of the files added
    qint64 m_reported = -1;
    Failure m_failure;
};

StreamWriter::Job::Job(const QString& zipPath, const Options& options)
    : m_zipPath(zipPath), m_options(options), m_password(options.password),
      m_compressors(Packing::libdeflateLevel(options.level), Packing::zlibLevel(options.level))
{
    m_options.password = QByteArray();
    const int threads = options.threads > 0 ? options.threads : QThread::idealThreadCount();
    m_pool.setMaxThreadCount(std::max(1, threads));
    m_maxUnits = qsizetype(4 * m_pool.maxThreadCount() + 4);
    if (!m_file.create(m_zipPath, m_options.fileMode)) {
        fileFailed();
        abandon();
    }
}

StreamWriter::Job::~Job()
{
    if (!m_closed)
        abandon();
    stopWorkers();
}

void StreamWriter::Job::fail(Failure failure)
{
    if (!failed())
        m_failure = std::move(failure);
    m_stop = true;
}

// Says why the file's last call failed; false, for returning.
bool StreamWriter::Job::fileFailed()
{
    const int error = m_file.error();
    if (qstrcmp(m_file.failedCall(), "open") == 0)
        fail({Error::Write, QStringLiteral("cannot create %1: %2").arg(m_zipPath, errnoText(error)), -1, error});
    else
        fail({Error::Write,
              QStringLiteral("cannot write %1 (%2): %3")
                  .arg(m_zipPath, QLatin1String(m_file.failedCall()), errnoText(error)),
              -1, error});
    return false;
}

bool StreamWriter::Job::encryptFailed(const QByteArray& name, const QByteArray& why)
{
    fail({Error::Write, QStringLiteral("cannot encrypt %1: %2").arg(QString::fromUtf8(name), QString::fromUtf8(why))});
    return false;
}

bool StreamWriter::Job::cancelRequested()
{
    if (!failed() && m_options.cancelled && m_options.cancelled())
        fail({Error::Cancelled, QStringLiteral("stopped")});
    return m_failure.error == Error::Cancelled;
}

void StreamWriter::Job::stopWorkers()
{
    m_stop = true;
    m_pool.clear();
    m_pool.waitForDone();
}

// After a failure: nothing more is packed or written, and the partial file goes.
void StreamWriter::Job::abandon()
{
    stopWorkers();
    m_units.clear();
    m_batch.reset();
    m_largeAes.reset();
    m_file.discard();
}

void StreamWriter::Job::reportProgress(bool last)
{
    if (!m_options.progress)
        return;
    const qint64 total = m_options.totalSize > 0 ? m_options.totalSize : m_total;
    const qint64 done = last ? total : std::min(m_packedBytes.load(), total);
    if (done <= m_reported && !last)
        return;
    m_reported = done;
    m_options.progress(done, total);
}

bool StreamWriter::Job::add(const Entry& e, const Reader& reader)
{
    if (m_closed || failed())
        return false;
    const qsizetype index = m_added++;
    if (checkEntry(e, index) && !cancelRequested() && writeDone(false)) {
        if (e.kind == Kind::File)
            m_total += e.size;
        if (e.size > m_options.wholeFileLimit)
            addLarge(e, reader, index);
        else
            addWhole(e, reader, index);
    }
    if (failed()) {
        abandon();
        return false;
    }
    return true;
}

bool StreamWriter::Job::addCopy(const Entry& e, qsizetype of)
{
    if (m_closed || failed())
        return false;
    const qsizetype index = m_added++;
    if (checkEntry(e, index) && !cancelRequested())
        copy(e, of, index);
    if (failed()) {
        abandon();
        return false;
    }
    return true;
}

void StreamWriter::Job::copy(const Entry& e, qsizetype of, qsizetype index)
{
    // Everything before it is written first: the data is read back from the file.
    submitBatch();
    while (!m_units.empty()) {
        if (!writeDone(true))
            return;
    }
    const EntryInfo info = infoFor(e, index);
    const bool copyable = e.kind == Kind::File && of >= 0 && of < m_dataAt.size() && m_dataAt.at(of) >= 0 &&
                          !info.header.encrypted && !m_written.at(of).encrypted && m_written.at(of).size == e.size;
    if (!copyable) {
        fail({Error::Entry,
              QStringLiteral("cannot store \"%1\" as a copy of entry %2").arg(QString::fromUtf8(e.name)).arg(of),
              index});
        return;
    }
    const Written& from = m_written.at(of);
    Header h = info.header;
    h.method = from.deflated ? Records::kDeflated : Records::kStored;
    h.crc32 = from.crc32;
    h.size = quint64(from.size);
    h.storedSize = quint64(from.storedSize);
    h.localOffset = quint64(m_file.pos());
    h.localZip64 = h.size >= Records::kMax32 || h.storedSize >= Records::kMax32;
    if (!putLocalHeader(info.name, h))
        return;
    const qint64 dataAt = m_file.pos();
    QByteArray buffer(qsizetype(std::min<qint64>(qint64(h.storedSize), kChunkSize)), Qt::Uninitialized);
    for (qint64 done = 0; done < qint64(h.storedSize);) {
        const qint64 n = std::min<qint64>(buffer.size(), qint64(h.storedSize) - done);
        if (!m_file.readBack(m_dataAt.at(of) + done, buffer.data(), n)) {
            fileFailed();
            return;
        }
        if (!put(buffer.constData(), n))
            return;
        done += n;
    }
    m_total += e.size;
    m_packedBytes += e.size;
    record(info, h, dataAt);
}

bool StreamWriter::Job::checkEntry(const Entry& e, qsizetype index)
{
    QByteArray problem = Records::nameProblem(e.name, e.kind == Kind::Folder);
    if (problem.isEmpty() && e.size < 0)
        problem = "negative size";
    if (problem.isEmpty() && e.kind == Kind::Folder && e.size != 0)
        problem = "a folder with data";
    if (problem.isEmpty())
        return true;
    fail({Error::Entry,
          QStringLiteral("cannot store \"%1\" in a ZIP: %2").arg(QString::fromUtf8(e.name), QString::fromUtf8(problem)),
          index});
    return false;
}

EntryInfo StreamWriter::Job::infoFor(const Entry& e, qsizetype index) const
{
    EntryInfo info;
    info.index = index;
    info.name = e.name;
    info.comment = cutComment(e.comment, &info.commentCut);
    info.file = e.kind == Kind::File;
    info.compress = info.file && m_options.level != Level::Store;
    if (info.file)
        info.knownCrc = e.crc32;
    Header& h = info.header;
    h.utf8Name = Records::isUtf8Name(e.name, info.comment);
    h.unixMode = unixMode(e);
    h.modified = e.modified;
    h.accessed = e.accessed;
    h.created = e.created;
    const QByteArray& password = e.password ? *e.password : m_password.bytes();
    if (info.file && !password.isEmpty()) {
        h.encrypted = true;
        info.password = Secret(password);
    }
    return info;
}

void StreamWriter::Job::readFailed(const Entry& e, qsizetype index, const QString& reason, int systemError)
{
    const QString source = e.sourcePath.isEmpty() ? QString::fromUtf8(e.name) : displayPath(e.sourcePath);
    fail({Error::Read, QStringLiteral("cannot read %1: %2").arg(source, reason), index, systemError});
}

// Reads the entry's next size bytes, the ones after `before`.
bool StreamWriter::Job::readExactly(const Entry& e, const Reader& reader, char* out, qint64 size, qint64 before,
                                    qsizetype index)
{
    for (qint64 got = 0; got < size;) {
        ReadFailure why;
        const qint64 n = reader(out + got, size - got, &why);
        if (n < 0) {
            readFailed(e, index, why.reason.isEmpty() ? QStringLiteral("read error") : why.reason, why.systemError);
            return false;
        }
        if (n == 0 || n > size - got) {
            readFailed(e, index,
                       n == 0 ? QStringLiteral("its data ended after %1 of %2 bytes").arg(before + got).arg(e.size)
                              : QStringLiteral("more data given than asked for"));
            return false;
        }
        got += n;
    }
    return true;
}

// The reader must say the data ended where the entry's size says.
bool StreamWriter::Job::readEnd(const Entry& e, const Reader& reader, qsizetype index)
{
    char extra = 0;
    ReadFailure why;
    const qint64 n = reader(&extra, 1, &why);
    if (n < 0)
        readFailed(e, index, why.reason.isEmpty() ? QStringLiteral("read error") : why.reason, why.systemError);
    else if (n > 0)
        readFailed(e, index, QStringLiteral("its data is longer than its size of %1 bytes").arg(e.size));
    return n == 0;
}

// Charges cost against the memory budget, first writing what the workers finished until it fits. Once
// nothing else is held, one unit goes ahead whatever its cost.
bool StreamWriter::Job::reserve(qint64 cost)
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_charged + cost <= m_options.memoryBudget || (m_units.empty() && !m_batch)) {
                m_charged += cost;
                return true;
            }
        }
        if (m_units.empty())
            submitBatch();
        if (!writeDone(true))
            return false;
    }
}

void StreamWriter::Job::submit(std::unique_ptr<Unit> unit)
{
    while (qsizetype(m_units.size()) >= m_maxUnits) {
        if (!writeDone(true))
            return;
    }
    Unit* u = unit.get();
    m_units.push_back(std::move(unit));
    const bool packed =
        !u->large && std::all_of(u->batch.cbegin(), u->batch.cend(), [](const Whole& w) { return w.packed; });
    if (packed)
        packBatch(u); // nothing left to pack: not worth a task
    else if (u->large)
        m_pool.start([this, u] { packChunk(u); });
    else
        m_pool.start([this, u] { packBatch(u); });
}

void StreamWriter::Job::submitBatch()
{
    m_batchBytes = 0;
    if (m_batch)
        submit(std::move(m_batch));
}

void StreamWriter::Job::addWhole(const Entry& e, const Reader& reader, qsizetype index)
{
    // Small entries go to the workers in batches, so a tree of tiny files does not cost a task each; a
    // larger one does not wait in a batch for more.
    if (m_batch && m_batchBytes + e.size > kBatchBytes)
        submitBatch();
    // The data, a compressed copy of at most the same size, the sample's and the AES framing.
    const qint64 cost = 2 * e.size + (e.size > kSampleSize ? kSampleLimit : 0) + WinZipAes::kOverhead + e.name.size() +
                        e.comment.size();
    if (!reserve(cost))
        return;
    Whole w;
    if (e.kind != Kind::Folder) {
        w.data = QByteArray(e.size, Qt::Uninitialized);
        if (!readExactly(e, reader, w.data.data(), e.size, 0, index) || !readEnd(e, reader, index))
            return;
    }
    w.info = infoFor(e, index);
    w.size = w.data.size();
    // A large entry's store decision is made here, so that media and whatever else is stored as read skips the
    // workers (a task costs more than its CRC); a smaller one is sampled by the worker that packs it.
    if (w.info.compress && w.size >= kDecideWhenRead) {
        w.deflate = m_compressors.worthDeflating(w.data.constData(), w.size);
        if (!w.deflate) {
            fail({Error::Write, QStringLiteral("out of memory")});
            return;
        }
    }
    if ((!w.info.compress || w.deflate == false) && w.info.password.isEmpty()) {
        w.crc = crcOf(w);
        if (w.info.file)
            m_packedBytes += w.size;
        w.packed = true;
    }
    if (!m_batch) {
        m_batch = std::make_unique<Unit>();
        m_batch->batch.reserve(kBatchEntries);
    }
    m_batch->batch.push_back(std::move(w));
    m_batch->charge += cost;
    m_batchBytes += e.size;
    if (m_batchBytes >= kBatchBytes || qsizetype(m_batch->batch.size()) >= kBatchEntries)
        submitBatch();
}

void StreamWriter::Job::addLarge(const Entry& e, const Reader& reader, qsizetype index)
{
    submitBatch(); // the entries before it are written before it
    auto large = std::make_shared<Large>();
    large->info = infoFor(e, index);
    large->size = e.size;
    QByteArray window;
    for (qint64 offset = 0; offset < e.size && !failed();) {
        const qint64 length = std::min(kChunkSize, e.size - offset);
        // Until the first chunk shows whether the entry deflates, the cost of deflating it.
        const bool deflating = offset == 0 || large->deflate;
        auto unit = std::make_unique<Unit>();
        unit->charge = deflating ? window.size() + 2 * length + 64 * 1024 : length;
        if (!reserve(unit->charge))
            return;
        unit->large = large;
        unit->offset = offset;
        unit->length = length;
        unit->dictionary = window.size();
        unit->chunk = QByteArray(unit->dictionary + length, Qt::Uninitialized);
        std::memcpy(unit->chunk.data(), window.constData(), size_t(window.size()));
        char* data = unit->chunk.data() + unit->dictionary;
        if (!readExactly(e, reader, data, length, offset, index))
            return;
        if (offset == 0 && large->info.compress) {
            const std::optional<bool> worth = m_compressors.worthDeflating(data, std::min(kSampleSize + 1, length));
            if (!worth) {
                fail({Error::Write, QStringLiteral("out of memory")});
                return;
            }
            large->deflate = *worth;
        }
        // Each chunk after the first is primed with the 32 KiB before it, so the joined stream loses nothing.
        if (large->deflate) {
            const qint64 kept = std::min<qint64>(kWindowSize, unit->chunk.size());
            window = QByteArray(unit->chunk.constData() + unit->chunk.size() - kept, kept);
        }
        offset += length;
        if (offset == e.size && !readEnd(e, reader, index))
            return;
        submit(std::move(unit));
        if (failed() || !writeDone(false))
            return;
    }
}

void StreamWriter::Job::finished(Unit* u, qint64 held)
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

void StreamWriter::Job::packBatch(Unit* u)
{
    qint64 held = 0;
    QByteArray scratch; // one deflate buffer for the batch
    for (Whole& w : u->batch) {
        if (m_stop || !pack(w, &scratch, &u->failure))
            break;
        held += w.data.capacity();
    }
    finished(u, held);
}

bool StreamWriter::Job::pack(Whole& w, QByteArray* scratch, Failure* failure)
{
    if (w.packed)
        return true;
    w.crc = crcOf(w);
    if (!w.deflate)
        w.deflate = w.info.compress && w.size > 0 ? m_compressors.worthDeflating(w.data.constData(), w.size) : false;
    if (!w.deflate) {
        *failure = {Error::Write, QStringLiteral("out of memory")};
        return false;
    }
    if (*w.deflate) {
        QByteArray out;
        switch (Packing::deflateWhole(m_compressors, w.data.constData(), w.size, scratch, &out)) {
        case Packing::Deflated::NoMemory:
            *failure = {Error::Write, QStringLiteral("out of memory")};
            return false;
        case Packing::Deflated::Smaller:
            w.data = std::move(out);
            w.deflated = true;
            break;
        case Packing::Deflated::NotSmaller:
            break;
        }
    }
    if (!w.info.password.isEmpty()) {
        QString problem;
        const bool ok = Packing::encryptInto(&w.data, w.info.password.bytes(), &problem);
        w.info.password = Secret();
        if (!ok) {
            *failure = {Error::Write,
                        QStringLiteral("cannot encrypt %1: %2").arg(QString::fromUtf8(w.info.name), problem)};
            return false;
        }
    }
    if (w.info.file)
        m_packedBytes += w.size;
    return true;
}

void StreamWriter::Job::packChunk(Unit* u)
{
    if (m_stop) {
        finished(u, 0);
        return;
    }
    const Large& large = *u->large;
    const char* data = u->chunk.constData() + u->dictionary;
    // A CRC the source gave (and checked as the data passed) is the entry's: not summed again.
    if (!large.info.knownCrc)
        u->chunkCrc = quint32(libdeflate_crc32(0, data, size_t(u->length)));
    if (large.info.file)
        m_packedBytes += u->length;
    if (!large.deflate) {
        finished(u, u->chunk.capacity());
        return;
    }
    z_stream* z = m_compressors.takeStream();
    if (!z) {
        u->failure = {Error::Write, QStringLiteral("out of memory")};
        finished(u, 0);
        return;
    }
    const bool last = u->offset + u->length == large.size;
    QByteArray out;
    const bool ok =
        Packing::deflateChunk(z, QByteArrayView(u->chunk.constData(), u->dictionary), data, u->length, last, &out);
    m_compressors.giveBack(z);
    if (!ok)
        u->failure = {Error::Write, QStringLiteral("cannot compress %1").arg(QString::fromUtf8(large.info.name))};
    u->chunk = std::move(out);
    u->dictionary = 0;
    finished(u, u->chunk.capacity());
}

// Writes the units at the front that the workers finished; with wait, waits up to the wake interval for the
// first. False once the write failed or was cancelled.
bool StreamWriter::Job::writeDone(bool wait)
{
    bool first = true;
    while (!m_units.empty() && !failed()) {
        Unit* front = m_units.front().get();
        bool ready = false;
        {
            std::unique_lock lock(m_mutex);
            if (wait && first) {
                const quint64 seen = m_finished;
                m_wake.wait_for(lock, kWakeInterval, [&] { return front->done || m_finished != seen; });
            }
            ready = front->done;
        }
        first = false;
        if (!ready)
            break;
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
    }
    if (!failed())
        reportProgress(false);
    return !cancelRequested() && !failed();
}

void StreamWriter::Job::record(const EntryInfo& info, const Header& h, qint64 dataAt)
{
    m_dataAt.append(info.file ? dataAt : -1);
    Records::appendCentralHeader(m_central, info.name, h, info.comment);
    m_written.append(
        {h.crc32, qint64(h.size), qint64(h.storedSize), h.method == Records::kDeflated, h.encrypted, info.commentCut});
}

bool StreamWriter::Job::writeUnit(Unit& u)
{
    if (u.large)
        return writeChunk(u);
    for (Whole& w : u.batch) {
        Header h = w.info.header;
        h.method = w.deflated ? Records::kDeflated : Records::kStored;
        h.crc32 = w.crc;
        h.size = quint64(w.size);
        h.storedSize = quint64(w.data.size());
        h.localOffset = quint64(m_file.pos());
        h.localZip64 = h.size >= Records::kMax32 || h.storedSize >= Records::kMax32;
        if (!putLocalHeader(w.info.name, h))
            return false;
        const qint64 dataAt = m_file.pos();
        if (!put(w.data))
            return false;
        w.data = QByteArray();
        record(w.info, h, dataAt);
    }
    return true;
}

bool StreamWriter::Job::writeChunk(Unit& u)
{
    Large& large = *u.large;
    const QByteArray& name = large.info.name;
    if (u.offset == 0) {
        Header h = large.info.header;
        h.method = large.deflate ? Records::kDeflated : Records::kStored;
        h.localOffset = quint64(m_file.pos());
        // The sizes are not known yet: room for ZIP64 sizes whenever the result could reach 4 GiB.
        const qint64 worst = large.size + (large.deflate ? large.size / 256 + (1 << 20) : 0) + WinZipAes::kOverhead;
        h.localZip64 = quint64(worst) >= Records::kMax32;
        m_largeHeader = h;
        if (!putLocalHeader(name, h))
            return false;
        m_largeCrc = 0;
        m_largeStored = 0;
        m_largeAes.reset();
        if (h.encrypted) {
            m_largeAes = std::make_unique<WinZipAes>();
            const bool begun = m_largeAes->begin(large.info.password.bytes());
            large.info.password = Secret();
            if (!begun)
                return encryptFailed(name, m_largeAes->error());
            const QByteArray header = m_largeAes->header();
            if (!put(header))
                return false;
            m_largeStored += header.size();
        }
    }
    if (!large.info.knownCrc)
        m_largeCrc = quint32(crc32_combine(m_largeCrc, u.chunkCrc, z_off_t(u.length)));
    if (m_largeAes && !m_largeAes->encrypt(u.chunk.data(), u.chunk.size()))
        return encryptFailed(name, m_largeAes->error());
    if (!put(u.chunk))
        return false;
    m_largeStored += u.chunk.size();
    u.chunk = QByteArray();
    if (u.offset + u.length < large.size)
        return true;

    if (m_largeAes) {
        QByteArray mac;
        if (!m_largeAes->finish(&mac))
            return encryptFailed(name, m_largeAes->error());
        if (!put(mac))
            return false;
        m_largeStored += mac.size();
        m_largeAes.reset();
    }
    Header& h = m_largeHeader;
    h.crc32 = large.info.knownCrc.value_or(m_largeCrc);
    h.size = quint64(large.size);
    h.storedSize = quint64(m_largeStored);
    const QByteArray local = Records::localHeader(name, h);
    if (!m_file.rewrite(qint64(h.localOffset), local))
        return fileFailed();
    record(large.info, h, qint64(h.localOffset) + local.size());
    return true;
}

bool StreamWriter::Job::putLocalHeader(const QByteArray& name, const Header& h)
{
    m_header.resize(0);
    Records::appendLocalHeader(m_header, name, h);
    return put(m_header);
}

bool StreamWriter::Job::finishArchive(const QByteArray& comment)
{
    const qint64 centralOffset = m_file.pos();
    if (!put(m_central))
        return false;
    m_central = QByteArray();
    const qint64 centralSize = m_file.pos() - centralOffset;
    if (!put(Records::endRecords(quint64(m_written.size()), quint64(centralOffset), quint64(centralSize), comment)))
        return false;
    if (!(m_options.syncToDisk ? m_file.sync() : m_file.flush()))
        return fileFailed();
    return true;
}

Result StreamWriter::Job::finish(const QByteArray& archiveComment)
{
    Result result;
    const QByteArray comment = cutComment(archiveComment, &result.archiveCommentCut);
    if (!failed() && !m_closed) {
        submitBatch();
        while (!m_units.empty() && writeDone(true)) {
        }
        if (!failed())
            finishArchive(comment);
    }
    m_closed = true;
    stopWorkers();
    if (!m_file.close() && !failed())
        fileFailed();
    if (failed()) {
        abandon();
        result.error = m_failure.error;
        result.errorText = m_failure.text;
        result.systemError = m_failure.systemError;
        result.failedEntry = m_failure.entry;
        return result;
    }
    m_file.keep(); // complete: the file stays
    reportProgress(true);
    result.zipSize = m_file.pos();
    result.written = std::move(m_written);
    return result;
}

StreamWriter::StreamWriter(const QString& zipPath, const Options& options)
    : m_job(std::make_unique<Job>(zipPath, options))
{
}

StreamWriter::~StreamWriter() = default;

bool StreamWriter::add(const Entry& entry, const Reader& reader)
{
    return m_job && m_job->add(entry, reader);
}

bool StreamWriter::addCopy(const Entry& entry, qsizetype of)
{
    return m_job && m_job->addCopy(entry, of);
}

Result StreamWriter::finish(const QByteArray& archiveComment)
{
    if (!m_result) {
        m_result = m_job->finish(archiveComment);
        m_job.reset();
    }
    return *m_result;
}

} // namespace Zip
