#pragma once

#include <QByteArray>
#include <QString>

// A program held in memory alone (an anonymous, sealed file), started through its /proc name: nothing is
// written to any file system. Lives as long as this object.
class MemoryProgram
{
public:
    MemoryProgram(const QByteArray& bytes, const char* name);
    ~MemoryProgram();
    MemoryProgram(const MemoryProgram&) = delete;
    MemoryProgram& operator=(const MemoryProgram&) = delete;

    bool isValid() const { return m_fd >= 0; }
    int error() const { return m_error; } // errno when not valid
    // What to start: "/proc/PID/fd/N" of this process, valid in its children too.
    QString path() const;

private:
    int m_fd = -1;
    int m_error = 0;
};
