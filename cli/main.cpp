#include "Allocator.h"
#include "AppInfo.h"
#include "CommandLine.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char* argv[])
{
    Allocator::keepLargeBuffers();
#ifndef Q_OS_WIN
    // A reader that goes away shows up as EPIPE on the next write, which stops the run cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (ulimit -f) fails with EFBIG like any other write error, and the job
    // says so, instead of the kernel ending the run with its pending ZIP left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A standard stream closed by the caller must not be reused by the next file opened; writes to it
    // fail as on a closed stream.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDONLY);
    }
#endif
    // Taken before Qt decodes them: a name that is not UTF-8 must keep its bytes.
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferrowick-convert"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::kVersion));
    return CommandLine::run(arguments, stdout, stderr, isatty(fileno(stderr)) != 0);
}
