#include "MemoryProgram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

MemoryProgram::MemoryProgram(const QByteArray& bytes, const char* name)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            ::close(fd);
            return;
        }
        at += n;
    }
    // Sealed, so that nothing can change the program between its starts; executable for its user alone.
    if (::fchmod(fd, 0700) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        m_error = errno;
        ::close(fd);
        return;
    }
    m_fd = fd;
}

MemoryProgram::~MemoryProgram()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString MemoryProgram::path() const
{
    // The parent's descriptor: the child's own closes on exec.
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_fd);
}
