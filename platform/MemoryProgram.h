#pragma once

#include <QByteArray>
#include <QString>

// A program held in memory alone (an anonymous, sealed file), started through its /proc name: nothing is
// written to any file system. Lives as long as this object. Not valid where the system refuses to run
// programs from memory (vm.memfd_noexec = 2), or where the hard file-size limit is below the program's size.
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
