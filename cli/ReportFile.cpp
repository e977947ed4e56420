/*
 * Opens, writes and, when needed, removes the --report output file, addressed by a raw name that
 * is encoded back to its bytes for each system call. open() creates a new file exclusively and
 * records that it did. An existing regular file or folder is refused, while any other existing
 * node is opened through StoppableIo, which can report a stop. write() hands the bytes to
 * StoppableIo and turns its status into a message, and discard() undoes only a creation made by
 * open().
 */
#include "ReportFile.h"

#include "ConsoleText.h"
#include "Failure.h"
#include "RawNames.h"
#include "StoppableIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReportFile::~ReportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString ReportFile::open(const QString& rawName)
{
    m_name = rawName;
    const QByteArray path = RawNames::encode(rawName);
    m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    m_created = m_fd >= 0;
    // Something already has the name. Only a node that stat shows to be neither a regular file nor
    // a folder, such as a FIFO or a device, is written to; a failed stat is refused as well.
    if (m_fd < 0 && errno == EEXIST) {
        struct stat info
        {
        };
        if (::stat(path.constData(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            return QStringLiteral("the report file already exists: ") + ConsoleText::shown(rawName);
        int error = 0;
        const StoppableIo::Status status = StoppableIo::openForWriting(path, m_fd, error);
        m_stopped = status == StoppableIo::Status::Stopped;
        if (m_stopped)
            return {};
        // Carries the error of the second open into the message below.
        errno = error;
    }
    if (m_fd < 0)
        return QStringLiteral("cannot write the report %1: %2")
            .arg(ConsoleText::shown(rawName), systemErrorText(errno));
    return {};
}

QString ReportFile::write(const QByteArray& bytes)
{
    int error = 0;
    switch (StoppableIo::writeAll(m_fd, bytes, error)) {
    case StoppableIo::Status::Done:
        return {};
    case StoppableIo::Status::Stopped:
        return QStringLiteral("cannot write the report %1: its reader took nothing after the stop")
            .arg(ConsoleText::shown(m_name));
    case StoppableIo::Status::Failed:
        break;
    }
    return QStringLiteral("cannot write the report %1: %2").arg(ConsoleText::shown(m_name), systemErrorText(error));
}

void ReportFile::discard()
{
    if (!m_created)
        return;
    const QByteArray path = RawNames::encode(m_name);
    struct stat made
    {
    };
    struct stat named
    {
    };
    // lstat rather than stat, plus the device, inode and zero-size checks, make the unlink hit
    // only the empty file this run made, not a link or another file now under the name.
    if (::fstat(m_fd, &made) == 0 && ::lstat(path.constData(), &named) == 0 && S_ISREG(named.st_mode) &&
        named.st_dev == made.st_dev && named.st_ino == made.st_ino && named.st_size == 0)
        ::unlink(path.constData());
    m_created = false;
}
