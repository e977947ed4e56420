#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Zip {

// The ZIP file being written: created new (never opened through an existing file or link), appended to
// through a buffer, local headers rewritten in place, packed data read back for copies. Until keep(), the
// file is removed when this goes. After a failed call, failedCall() and error() say which and why; every
// call after that does nothing and fails.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // mode: the file's permission bits exactly (set before the first byte is written); unset: 0666 less
    // the umask.
    bool create(const QString& path, std::optional<quint16> mode);
    bool put(const char* data, qint64 size);
    bool put(const QByteArray& bytes) { return put(bytes.constData(), bytes.size()); }
    // Bytes already written (flushed or not) replaced at offset.
    bool rewrite(qint64 offset, const QByteArray& bytes);
    // Reads back size bytes written at offset into buffer (everything buffered is flushed first).
    bool readBack(qint64 offset, char* buffer, qint64 size);
    bool flush();
    bool sync();
    bool close();
    void keep() { m_keep = true; }
    // Closes the file and removes it unless kept.
    void discard();

    qint64 pos() const { return m_pos; }
    const char* failedCall() const { return m_failedCall; }
    int error() const { return m_error; }

private:
    bool failed(const char* call, int error);
    // Writes all of data at the file's position, retrying what a signal cut short.
    bool writeAll(const char* data, qint64 size);

    QByteArray m_path; // as the file system spells it
    int m_fd = -1;
    bool m_created = false;
    bool m_keep = false;
    qint64 m_pos = 0;
    QByteArray m_buffer;
    const char* m_failedCall = nullptr;
    int m_error = 0;
};

} // namespace Zip
