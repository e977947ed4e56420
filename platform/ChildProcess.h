#pragma once

class QProcess;

// Children that never outlive their work: each runs in a process group of its own, so stopping it reaches
// everything it started, and (on Linux) it is sent SIGTERM when this program dies, even by SIGKILL.
namespace ChildProcess {

// Call before start(), on the main thread: the death signal follows the thread that started the child.
// The child gives up before it runs anything (exit code 127) when this program is already gone.
// outputFd, when given, becomes the child's standard output instead of what the process was told.
void confine(QProcess& process, int outputFd = -1);

// Ends a running child with its whole group: SIGTERM, then SIGKILL for whatever is left after graceMs.
// Returns once the child has ended.
void stop(QProcess& process, int graceMs);

} // namespace ChildProcess
