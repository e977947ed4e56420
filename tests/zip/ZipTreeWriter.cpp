/*
 * Turns a list of entries into one ZIP by feeding each through a StreamWriter. Files are read
 * lazily from disk by a FileReader, links supply their target text from memory, and folders pass
 * no reader. The loop stops at the first entry add rejects, and finish gives the result either
 * way.
 */
#include "ZipTreeWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zip {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file of write()'s entries, opened on the first read (so that a missing one fails as a read) without
// following a link or blocking on a FIFO; it must be a regular file of the listed size.
class FileReader
{
public:
    FileReader(int folder, const Entry& e) : m_folder(folder), m_entry(e) {}
    ~FileReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    qint64 read(char* buffer, qint64 max, ReadFailure* failure)
    {
        if (m_fd < 0 && !open(failure))
            return -1;
        for (;;) {
            // A single read asks for at most 1 GiB, so the count fits both size_t and ssize_t. A
            // read interrupted by a signal is retried.
            const ssize_t n = ::read(m_fd, buffer, size_t(std::min<qint64>(max, 1 << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *failure = {errnoText(errno), errno};
                return -1;
            }
            return n;
        }
    }

private:
    bool open(ReadFailure* failure)
    {
        // O_NOFOLLOW makes a link fail with ELOOP, reported as "it is a link". O_NONBLOCK keeps
        // the open of a FIFO from waiting for a writer.
        m_fd = ::openat(m_folder, m_entry.sourcePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            *failure = {error == ELOOP ? QStringLiteral("it is a link") : errnoText(error), error};
            return false;
        }
        struct stat st = {};
        if (::fstat(m_fd, &st) != 0)
            *failure = {errnoText(errno), errno};
        else if (!S_ISREG(st.st_mode))
            *failure = {QStringLiteral("not a regular file")};
        else if (st.st_size != m_entry.size)
            failure->reason =
                QStringLiteral("its size changed from %1 to %2 bytes").arg(m_entry.size).arg(qint64(st.st_size));
        // Success is judged by an empty reason, so the caller must pass a ReadFailure whose reason
        // starts empty.
        return failure->reason.isEmpty();
    }

    const int m_folder;
    // Only a reference: the entry must outlive the reader, which here lives for one loop
    // iteration.
    const Entry& m_entry;
    int m_fd = -1;
};

} // namespace

Result write(const QString& zipPath, const QList<Entry>& entries, const Options& options)
{
    Options streamed = options;
    // With no total given, the total is the sum of the files' listed sizes, negative sizes
    // counting as 0.
    if (streamed.totalSize <= 0) {
        streamed.totalSize = 0;
        for (const Entry& e : entries)
            streamed.totalSize += e.kind == Kind::File ? std::max<qint64>(e.size, 0) : 0;
    }
    // A folder that cannot be opened fails the first file read from it (EBADF).
    int folder = AT_FDCWD;
    if (!options.sourceFolder.isEmpty())
        folder = ::open(options.sourceFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    StreamWriter writer(zipPath, streamed);
    for (const Entry& e : entries) {
        bool added = false;
        if (e.kind == Kind::File) {
            FileReader file(folder, e);
            added = writer.add(
                e, [&file](char* buffer, qint64 max, ReadFailure* failure) { return file.read(buffer, max, failure); });
        } else if (e.kind == Kind::Symlink) {
            // The copy's size is the target's length, so the writer asks for exactly those bytes.
            // The reader advances at and returns 0 once the target is used up.
            Entry link = e;
            link.size = e.linkTarget.size();
            qint64 at = 0;
            added = writer.add(link, [&](char* buffer, qint64 max, ReadFailure*) {
                const qint64 n = std::min(max, link.size - at);
                std::memcpy(buffer, link.linkTarget.constData() + at, size_t(n));
                at += n;
                return n;
            });
        } else {
            added = writer.add(e, {});
        }
        if (!added)
            break;
    }
    // AT_FDCWD and a failed -1 are not real descriptors, so only one that was actually opened is
    // closed.
    if (folder >= 0 && folder != AT_FDCWD)
        ::close(folder);
    return writer.finish();
}

} // namespace Zip
