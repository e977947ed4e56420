#include "NameClaim.h"

#include "Lifetime.h"
#include "StopSignals.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// How often a waiting claim tries the lock again; flock has nothing poll could wait on.
constexpr int kRetryMs = 50;

} // namespace

QString NameClaim::fileName(const QString& name)
{
    // A digest keeps the file's name short whatever the claimed name's length.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha256);
    return QLatin1String(kPrefix) + QString::fromLatin1(digest.left(16).toHex());
}

#ifdef Q_OS_UNIX

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A regular file of this user holding exactly our signature.
bool isOurs(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const QByteArray signature(NameClaim::kSignature);
    if (info.st_size != signature.size())
        return false;
    QByteArray text(signature.size(), '\0');
    return ::pread(fd, text.data(), size_t(text.size()), 0) == text.size() && text == signature;
}

// Whether fd is still the file under path: a holder that let go has removed it.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(open, named);
}

bool writeSignature(int fd)
{
    const QByteArray signature(NameClaim::kSignature);
    return ::pwrite(fd, signature.constData(), size_t(signature.size()), 0) == signature.size();
}

// A new claim file under path, locked before anyone can see it: written unnamed and linked in whole where the
// file system can, else created and locked at once. -1 with errno set when it is not made (EEXIST: taken).
int createLocked(const QByteArray& folder, const QByteArray& path)
{
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeSignature(fd)) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
                return fd;
        }
        const int error = errno;
        ::close(fd);
        if (error == EEXIST) {
            errno = error;
            return -1;
        }
    }
    // No unnamed files here (or no /proc): another claimant may see the file empty for a moment, takes it for
    // not ours and goes on without a claim, as before claims existed.
    fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeSignature(fd)) {
        const int error = errno;
        ::unlink(path.constData());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Waits for the lock on fd; false when the run is to stop.
bool lockWaiting(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true; // no locks here: nothing to wait for
        if (StopSignals::waitFor(-1, StopSignals::Direction::Read, kRetryMs) == StopSignals::Wait::Stopped ||
            Lifetime::stopRequested())
            return false;
    }
}

} // namespace

NameClaim::NameClaim(const QString& folder, const QString& name)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    claim(nativeFolder, nativeFolder + '/' + QFile::encodeName(fileName(name)));
}

void NameClaim::claim(const QByteArray& folder, const QByteArray& path)
{
    for (;;) {
        if (Lifetime::stopRequested()) {
            m_status = Status::Stopped;
            return;
        }
        int fd = createLocked(folder, path);
        if (fd >= 0) {
            m_path = path;
            m_fd = fd;
            m_status = Status::Held;
            return;
        }
        if (errno != EEXIST) {
            m_error = errno;
            return;
        }
        // Non-blocking: a FIFO under the name must not hold the job.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // its holder let go just now
            m_error = errno == ELOOP ? 0 : errno;
            return;
        }
        struct stat info
        {
        };
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        if (!lockWaiting(fd)) {
            ::close(fd);
            m_status = Status::Stopped;
            return;
        }
        // The holder removes the file before it lets go: a lock on a file no longer named is no claim.
        if (!stillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (!isOurs(fd)) {
            ::close(fd);
            return;
        }
        m_path = path;
        m_fd = fd;
        m_status = Status::Held;
        return;
    }
}

NameClaim::~NameClaim()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so a waiting claimant that gets the lock next sees it gone.
    if (stillNamed(m_fd, m_path))
        ::unlink(m_path.constData());
    ::close(m_fd);
}

int NameClaim::removeStale(const QString& folder)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    DIR* dir = ::opendir(nativeFolder.constData());
    if (!dir)
        return 0;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(kPrefix))
            names.append(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& name : std::as_const(names)) {
        const QByteArray path = nativeFolder + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (isOurs(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path) &&
            ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

#else

NameClaim::NameClaim(const QString&, const QString&) {}
NameClaim::~NameClaim() = default;
void NameClaim::claim(const QByteArray&, const QByteArray&) {}
int NameClaim::removeStale(const QString&)
{
    return 0;
}

#endif
