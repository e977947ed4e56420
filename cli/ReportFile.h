#pragma once

#include <QByteArray>
#include <QString>

// Where the report goes; refuses to replace a file that exists (a pipe or a device is written to). A FIFO
// waits for its reader, until a stop.
class ReportFile
{
public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile();

    // rawName: a raw name (RawNames). The error to say when it cannot be written; empty when it can, or when
    // a stop came first.
    QString open(const QString& rawName);
    // A stop while open() waited for a reader.
    bool stopped() const { return m_stopped; }
    // The error to say when the bytes could not all be written; empty when they were.
    QString write(const QByteArray& bytes);
    // For a run refused before its first job: a report file this run created goes again, so that the same
    // command can run once the cause is gone. Only while the name still holds that very file.
    void discard();

private:
    QString m_name;
    int m_fd = -1;
    bool m_stopped = false;
    bool m_created = false; // by this run, with O_EXCL
};
