#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace Shell32 {

inline constexpr qint32 kStillActive = 259;

// How a child run ended: it exited with a code, was ended by a signal, was stopped because the application
// is closing, or never started.
struct ChildResult
{
    int exitCode = 0;     // -1 when it crashed
    bool crashed = false; // ended by a signal instead of an exit code
    bool stopped = false; // the application is closing: the child was stopped, or never started
    // Why it could not start: the system's error number (ENOENT for a missing program, EACCES for one that
    // cannot be run), and the process layer's words, for an error that has no number.
    int startError = 0;
    QString startErrorText = {};

    bool started() const { return startError == 0 && startErrorText.isEmpty() && !stopped; }
    // Ran to its end and exited with 0.
    bool succeeded() const { return started() && !crashed && exitCode == 0; }
};

// A child that could not start, from the process layer's words about it ("<call>: <the system's words>"):
// a missing or unrunnable program is told by the file itself, any other cause by the system's words.
ChildResult notStarted(const QString& program, const QString& errorString);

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
};

// Starts program with these arguments, no shell and no re-splitting, standard input closed (or given
// options.input), and waits for it on the calling thread, no events running, its output taken as it comes.
// The child runs in a process group of its own and ends when this program dies. When a stop is requested
// the child is stopped with everything it started, and the result says stopped; the caller must stop too.
// Once a stop is requested no child is started at all.
ChildResult RunAndWait(const QString& program, const QStringList& arguments, const RunOptions& options = {});

} // namespace Shell32
