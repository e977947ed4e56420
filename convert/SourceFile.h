#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A source archive read for its own headers, beside the reader that takes its entries: only within the file as
// it was when opened. Small reads come from a read-ahead window, as header walks make many of a few bytes each;
// so one SourceFile is for one thread.
class SourceFile
{
public:
    // Reads up to this size go through the window, which holds this much from where it was last filled.
    static constexpr qint64 kWindow = 64 * 1024;

    explicit SourceFile(const QString& path)
    {
        // Opened without waiting: a FIFO in the archive's place would block until a writer came.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st
        {
        };
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = st.st_size;
    }
    ~SourceFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Exactly n bytes at offset, or nothing when the file does not hold them.
    QByteArray at(qint64 offset, qint64 n) const
    {
        if (offset < 0 || n < 0 || n > m_size || offset > m_size - n)
            return {};
        if (n == 0 || n > kWindow)
            return read(offset, n, n);
        if (offset < m_windowAt || offset - m_windowAt > m_window.size() - n) {
            // Refilled from offset on: a walk goes forward. A file cut short since opening may still hold n.
            m_window = read(offset, std::min(kWindow, m_size - offset), n);
            m_windowAt = offset;
            if (m_window.isEmpty())
                return {};
        }
        return m_window.mid(offset - m_windowAt, n);
    }

    qint64 size() const { return m_size; }

private:
    // Up to `want` bytes at offset, or nothing when fewer than `least` are there.
    QByteArray read(qint64 offset, qint64 want, qint64 least) const
    {
        QByteArray bytes(want, Qt::Uninitialized);
        qint64 got = 0;
        while (got < want) {
            const ssize_t r = ::pread(m_fd, bytes.data() + got, size_t(want - got), off_t(offset + got));
            if (r <= 0)
                break;
            got += r;
        }
        if (got < least)
            return {};
        bytes.truncate(got);
        return bytes;
    }

    int m_fd = -1;
    qint64 m_size = 0;
    mutable QByteArray m_window;
    mutable qint64 m_windowAt = 0;
};
