/*
 * Runs one child program to its end on the calling thread and reports how it ended. RunAndWait
 * routes the child's output and error to callbacks, to a buffer or to the null device, and waits
 * in short slices so that a requested stop ends the child. When the child fails to start,
 * RunAndWait hands the process layer's message to notStarted, which turns it into an error number
 * or, failing that, into text.
 */
#include "Shell32.h"

#include "ChildProcess.h"
#include "Failure.h"
#include "Lifetime.h"
#include "ProcessWindow.h"

#include <QFileInfo>
#include <QProcess>

#include <cerrno>

namespace Shell32 {

namespace {

// Each wait lasts at most this long, so a stop request is heard within about 50 ms while the child
// runs.
constexpr int kStopCheckMs = 50;
// How long a stopped child may take to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 400;

} // namespace

ChildResult notStarted(const QString& program, const QString& errorString)
{
    ChildResult result;
    const QFileInfo info(program);
    // The file is checked first: a missing path gives ENOENT, and a folder or a file without
    // execute permission gives EACCES. The message is only consulted when neither applies.
    if (!info.exists())
        result.startError = ENOENT;
    else if (info.isDir() || !info.isExecutable())
        result.startError = EACCES;
    // Takes the words after the last ": ". For "execve: Exec format error" that is "Exec format
    // error"; with no ": " at all, it is the whole message.
    const QString words = errorString.section(QStringLiteral(": "), -1);
    // Tries error numbers 1 to 255 and takes the first one whose system text equals those words
    // exactly; the loop stops as soon as startError is set.
    for (int error = 1; result.startError == 0 && error < 256; ++error) {
        if (systemErrorText(error) == words)
            result.startError = error;
    }
    // Only an unmatched message is kept as text, because started() treats either field being set
    // as a failure to start.
    if (result.startError == 0)
        result.startErrorText = words.isEmpty() ? errorString : words;
    return result;
}

ChildResult RunAndWait(const QString& program, const QStringList& arguments, const RunOptions& options)
{
    const int windowStyle = options.windowStyle < 0 || options.windowStyle > 6 ? 6 : options.windowStyle;

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With no input, standard input comes from the null device, so a child that reads it gets end
    // of file at once instead of waiting.
    if (options.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    // With onError set, the two streams stay apart. With only output wanted, they are merged so
    // errors land in the same place. With neither, both go to the null device, so no pipe is left
    // to fill.
    const bool readsOutput = options.output || options.onOutput;
    if (options.onError) {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        if (!readsOutput)
            process.setStandardOutputFile(QProcess::nullDevice());
    } else if (readsOutput) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    // onOutput wins over output, so each piece goes to exactly one of them.
    const auto takeOutput = [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        if (bytes.isEmpty())
            return;
        if (options.onOutput)
            options.onOutput(bytes);
        else if (options.output)
            options.output->append(bytes);
    };
    const auto takeError = [&] {
        const QByteArray bytes = process.readAllStandardError();
        if (!bytes.isEmpty())
            options.onError(bytes);
    };
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (!options.environment.isEmpty())
        process.setProcessEnvironment(options.environment);
    applyWindowStyle(process, windowStyle);
    ChildProcess::confine(process);

    // Output is taken as it comes (the waits below deliver it), so that a chatty child never fills its pipe.
    if (readsOutput)
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, takeOutput);
    if (options.onError)
        QObject::connect(&process, &QProcess::readyReadStandardError, &process, takeError);

    // The last moment to hear a stop before there is a child to stop.
    if (Lifetime::stopRequested())
        return {.stopped = true};
    process.start(options.input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return notStarted(program, process.errorString());
    if (!options.input.isEmpty()) {
        // The whole input is written, and then the write channel is closed so that the child sees
        // the end of its input.
        process.write(options.input);
        process.closeWriteChannel();
    }

    // Waits in short slices, so that a stop is heard while the child runs.
    while (process.state() != QProcess::NotRunning && !Lifetime::stopRequested())
        process.waitForFinished(kStopCheckMs);

    // The child can only still be running here if the loop ended on a stop.
    if (process.state() != QProcess::NotRunning) {
        ChildProcess::stop(process, kStopGraceMs);
        return {.stopped = true};
    }
    // Drains whatever arrived after the last readyRead signal, before the result is built.
    if (readsOutput)
        takeOutput();
    if (options.onError)
        takeError();
    // A crash reports an exit code of -1, so succeeded() is false.
    if (process.exitStatus() == QProcess::CrashExit)
        return {.exitCode = -1, .crashed = true};
    return {.exitCode = process.exitCode()};
}

} // namespace Shell32
