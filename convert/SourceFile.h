#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A source archive read for its own headers, beside the reader that takes its entries: only within the file as
// it was when opened.
class SourceFile
{
public:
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
        QByteArray bytes(n, Qt::Uninitialized);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, bytes.data() + got, size_t(n - got), off_t(offset + got));
            if (r <= 0)
                return {};
            got += r;
        }
        return bytes;
    }

    qint64 size() const { return m_size; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};
