#pragma once

#include "ArchiveListing.h"
#include "Failure.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Convert {

// What one ZIP entry must be when it is read back.
struct Expected
{
    QString path; // as the archiver lists it: RawNames form, no trailing '/'
    Zip::Kind kind = Zip::Kind::File;
    qint64 size = 0;
    quint32 crc = 0;
    std::optional<quint16> mode;
    Zip::Time modified;
    QByteArray password; // the file is encrypted under it; empty: not encrypted
    bool deflated = false; // testing it inflates it, which takes far longer than summing stored data
};

// The first difference between what was written and what the ZIP's listing shows for one entry; empty when
// they agree.
QString difference(const Expected& want, const ListedEntry& got);

struct ZipCheckResult
{
    Failure failure;
    bool stopped = false;
};

// From this much deflated or encrypted data on, a ZIP is tested in two halves side by side: 7-Zip tests one
// entry after the other on one core. Stored data is summed at memory speed and does not count.
constexpr qint64 kTestHalvesFrom = 32 << 20;

// The names of the entries with data, in two halves about equal in deflated or encrypted data, every entry of
// a name in the same half (a name selects them all); none when there is less such data than halvesFrom, fewer
// than two names, or files under more than one password.
std::optional<std::pair<QStringList, QStringList>> testHalves(const std::deque<Expected>& expected, qint64 halvesFrom);

// Reads a ZIP back from its file while it is being written, on a thread of its own: each entry's local header
// and data as soon as they are in the file (from the system's cache), every byte inflated with zlib and its
// CRC-32 summed, then the central directory against what was read. It shares nothing with the writer but the
// file. An entry it cannot read itself (encrypted) leaves the reading incomplete, for the archiver's test.
// Writeback of what was read starts meanwhile, so that the ZIP's sync has little left to do.
class ReadBack
{
public:
    explicit ReadBack(const QString& zipPath);
    ~ReadBack();
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // The next entry was added to the writer with this many bytes of data (its uncompressed size).
    void expect(qint64 size);
    // The writer is done: its file is whole (ok), or it failed and the file is going away.
    void writerDone(bool ok);

    struct Outcome
    {
        bool complete = false;     // every entry and the central directory were read and agree
        QString mismatch;          // the first thing that did not agree (complete is then false)
        std::vector<quint32> crcs; // each entry's CRC-32 as read, in order, when complete
    };
    // Waits for the reading to end; call after writerDone().
    Outcome finish();

private:
    void run();
    // Waits until the file has more than `size` bytes or the writer is done; false when it failed.
    bool waitForMore(qint64 size);
    bool readEntry(qint64 expectedSize);
    bool readCentral();
    // Reads at least one byte and at most max at offset, waiting for the writer while there are none yet;
    // -1 when the file ends there or the writer failed. fresh: from the file, not what was read before.
    qint64 readSome(qint64 offset, char* into, qint64 max, bool fresh = false);
    // Reads exactly n bytes at offset, the same way.
    bool readAt(qint64 offset, char* into, qint64 n, bool fresh = false);
    void giveUp(const QString& mismatch = {});

    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<qint64> m_sizes;
    bool m_done = false;
    bool m_ok = false;
    bool m_stopped = false; // the reader gave up early
    qint64 m_pos = 0;
    qint64 m_syncedTo = 0;
    std::vector<char> m_cache; // what the last small read fetched, from m_cacheAt
    qint64 m_cacheAt = 0;
    qint64 m_cacheSize = 0;
    std::vector<char> m_in;
    std::vector<char> m_out;
    struct Read
    {
        qint64 offset;
        quint32 crc;
        qint64 size;
        qint64 stored;
        size_t name; // its hash: tens of thousands of names need not be held twice
    };
    std::vector<Read> m_read;
    Outcome m_outcome;
    std::thread m_thread;
};

struct ZipCheckOptions
{
    std::function<void(double)> progress; // told the share tested
    qint64 halvesFrom = kTestHalvesFrom;
    // The ZIP was just written and is made durable meanwhile; false: it is only read.
    bool makeDurable = true;
    // The ZIP may well hold something else (one found under the job's name): it is tested only once its
    // listing matched, one step after the other.
    bool listFirst = false;
    // Every entry was read back already (ReadBack): only the listing is compared.
    bool readBack = false;
};

// Reads the ZIP back with the archiver: unless options.readBack, it tests every entry (under the password that
// protects it), while its listing is compared with expected, entry for entry and in order; a file the archiver
// reads as another format does not match. folder: the archiver's current folder, where its list files go.
ZipCheckResult checkZip(const QString& archiver, const QString& folder, const QString& zipPath,
                        std::deque<Expected> expected, const ZipCheckOptions& options = {});

} // namespace Convert
