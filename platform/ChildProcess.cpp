#include "ChildProcess.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace ChildProcess {

#ifdef Q_OS_UNIX

namespace {

void signalGroup(pid_t leader, int signalNumber)
{
    if (::kill(-leader, signalNumber) != 0)
        ::kill(leader, signalNumber); // no group (yet): the child alone
}

} // namespace

void confine(QProcess& process, int outputFd)
{
    const pid_t parent = ::getpid();
    // Qt runs this in the child between fork and exec, after it set up the standard channels, in memory
    // shared with the suspended parent: raw system calls only, no allocation, nothing written outside.
    process.setChildProcessModifier([parent, outputFd] {
        if (outputFd >= 0 && ::dup2(outputFd, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        // A parent that died before the line above sends nothing; the child must not run on alone.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

void stop(QProcess& process, int graceMs)
{
    const pid_t leader = pid_t(process.processId());
    if (leader <= 0 || process.state() == QProcess::NotRunning)
        return;
    signalGroup(leader, SIGTERM);
    if (!process.waitForFinished(graceMs)) {
        signalGroup(leader, SIGKILL);
        process.waitForFinished(-1);
    }
    // Whatever the child started and left behind when it ended goes too.
    if (::kill(-leader, 0) == 0)
        ::kill(-leader, SIGKILL);
}

#else

void confine(QProcess&, int) {}

void stop(QProcess& process, int)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(-1);
}

#endif

} // namespace ChildProcess
