#include "MemoryProgram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A file-size limit bounds the files a process writes, and an anonymous file in memory counts as one: its
// soft limit is lifted (never beyond the hard one, which binds) while the program is copied in, so that a
// limit meant for the ZIPs does not keep the archiver from running.
class FileSizeLimitLifted
{
public:
    FileSizeLimitLifted()
    {
        m_saved = ::getrlimit(RLIMIT_FSIZE, &m_limit) == 0 && m_limit.rlim_cur != m_limit.rlim_max;
        if (m_saved) {
            const rlimit lifted{m_limit.rlim_max, m_limit.rlim_max};
            m_saved = ::setrlimit(RLIMIT_FSIZE, &lifted) == 0;
        }
    }
    ~FileSizeLimitLifted()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
    }
    FileSizeLimitLifted(const FileSizeLimitLifted&) = delete;
    FileSizeLimitLifted& operator=(const FileSizeLimitLifted&) = delete;

private:
    rlimit m_limit{};
    bool m_saved = false;
};

} // namespace

MemoryProgram::MemoryProgram(const QByteArray& bytes, const char* name)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    const FileSizeLimitLifted lifted;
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
