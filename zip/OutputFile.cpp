/*
 * Bytes given to put() gather in a 1 MiB buffer and reach the descriptor through flush() and
 * writeAll(), while pieces of half the buffer or more bypass it. m_pos counts every accepted byte,
 * buffered or not, which lets rewrite() tell whether an offset still lies in the buffer. Every
 * failing system call goes through failed(), and later calls check m_failedCall. The destructor
 * discards, so the file is removed unless keep() was called.
 */
#include "OutputFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Zip {

namespace {

// 1 MiB; pieces of 512 KiB or more skip the buffer.
constexpr qsizetype kBufferSize = 1 << 20;

} // namespace

OutputFile::~OutputFile()
{
    // After close() the descriptor is already -1, so only the unlink remains, and only for an
    // unkept file.
    discard();
}

bool OutputFile::failed(const char* call, int error)
{
    // Only the first failure is recorded, so later calls failing for that reason do not hide the
    // cause.
    if (!m_failedCall) {
        m_failedCall = call;
        m_error = error;
    }
    return false;
}

bool OutputFile::create(const QString& path, std::optional<quint16> mode)
{
    m_path = QFile::encodeName(path);
    const mode_t bits = mode.value_or(0666) & 0777;
    m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (m_fd < 0)
        return failed("open", errno);
    // Set before fchmod, so a failing fchmod still lets discard() remove the file this call made.
    m_created = true;
    // Created no wider than asked (the umask can only narrow it); the exact bits are set before the first
    // byte is written.
    if (mode && ::fchmod(m_fd, bits) != 0)
        return failed("fchmod", errno);
    m_buffer.reserve(kBufferSize);
    return true;
}

bool OutputFile::put(const char* data, qint64 size)
{
    if (m_failedCall)
        return false;
    // Large pieces go straight to the file, after what is buffered.
    if ((m_buffer.size() + size > kBufferSize || size >= kBufferSize / 2) && !flush())
        return false;
    // Example: with 700 KiB buffered, 400 KiB exceeds 1 MiB, so it is flushed first and then
    // buffered; 600 KiB is flushed past and written directly.
    if (size >= kBufferSize / 2) {
        if (!writeAll(data, size))
            return false;
        m_pos += size;
        return true;
    }
    m_buffer.append(data, qsizetype(size));
    m_pos += size;
    return true;
}

bool OutputFile::writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        // Each write asks for at most 1 GiB; a short write advances data and loops for the rest.
        const ssize_t n = ::write(m_fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed("write", errno);
        data += n;
        size -= n;
    }
    return true;
}

bool OutputFile::flush()
{
    if (m_failedCall)
        return false;
    if (!writeAll(m_buffer.constData(), m_buffer.size()))
        return false;
    // Emptied only once everything is written; on failure the bytes stay buffered.
    m_buffer.resize(0);
    return true;
}

bool OutputFile::rewrite(qint64 offset, const QByteArray& bytes)
{
    // Still in the buffer: replaced there, with no system call.
    const qint64 buffered = m_pos - m_buffer.size();
    // Example: m_pos 3000 with 1000 bytes buffered gives buffered 2000, so 4 bytes at 2500 land at
    // buffer index 500.
    if (!m_failedCall && offset >= buffered && offset + bytes.size() <= m_pos) {
        std::copy(bytes.cbegin(), bytes.cend(), m_buffer.begin() + (offset - buffered));
        return true;
    }
    if (!flush())
        return false;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // pwrite leaves the file offset alone, so later appends still go to the end.
        const ssize_t n = ::pwrite(m_fd, data, size_t(left), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed("pwrite", errno);
        data += n;
        left -= n;
        offset += n;
    }
    return true;
}

bool OutputFile::readBack(qint64 offset, char* buffer, qint64 size)
{
    if (!flush())
        return false;
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, buffer, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means the file ended before size bytes, reported as EIO.
        if (n <= 0)
            return failed("pread", n < 0 ? errno : EIO);
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool OutputFile::sync()
{
    if (!flush())
        return false;
    if (::fsync(m_fd) != 0)
        return failed("fsync", errno);
    return true;
}

bool OutputFile::close()
{
    const bool flushed = m_fd < 0 || flush();
    const int fd = m_fd;
    // Cleared before closing, so a later close() or discard() does not close the descriptor again.
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0 && flushed)
        return failed("close", errno);
    return flushed;
}

void OutputFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_created && !m_keep)
        ::unlink(m_path.constData());
    m_created = false;
}

} // namespace Zip
