#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace Shell32 {

inline constexpr qint32 kStillActive = 259;
inline constexpr qint32 kErrorBase = -2147221504; // 0x80040000
// A missing program: "File not found" (53) on top of the error base.
inline constexpr qint32 kProgramNotFound = kErrorBase + 53;
// The application closed while the child ran; the child was stopped.
inline constexpr qint32 kStopped = kErrorBase + 18;
// The child ended by a signal or crash instead of an exit code.
inline constexpr qint32 kCrashed = -1;

struct RunOptions
{
    int windowStyle = 6; // outside 0..6 counts as 6
    // When set, receives what the child wrote to its standard output and error.
    QByteArray* output = nullptr;
    // The child's current folder; empty keeps ours.
    QString workingDirectory = {};
    // The child's whole environment; empty inherits ours.
    QProcessEnvironment environment = {};
    // When not empty, written to the child's standard input, which is then closed: the way to hand it a
    // secret that no other user may read in its argument list.
    QByteArray input = {};
    // When set, what the child writes to its standard output (merged with its standard error unless
    // onError is set) is handed over piece by piece as it arrives, on the calling thread, instead of
    // going to output: a long listing need never be held whole.
    std::function<void(const QByteArray&)> onOutput = {};
    // When set, the child's standard error is kept apart and handed over here piece by piece.
    std::function<void(const QByteArray&)> onError = {};
    // When set, receives why the child could not start, in the system's words ("Resource temporarily
    // unavailable" when no process can be created).
    QString* startError = nullptr;
};

// Starts program with these arguments, no shell and no re-splitting, standard input closed (or given
// options.input), and waits for it on the calling thread, no events running, its output taken as it comes.
// Returns the child's exit code as it gave it, or kErrorBase plus the error number when it cannot start.
// The child runs in a process group of its own and ends when this program dies. When a stop is requested
// the child is stopped with everything it started, and kStopped returned; the caller must stop too. Once a
// stop is requested no child is started at all.
qint32 RunAndWait(const QString& program, const QStringList& arguments, const RunOptions& options = {});

} // namespace Shell32
