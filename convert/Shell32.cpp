#include "Shell32.h"

#include "ChildProcess.h"
#include "Failure.h"
#include "Lifetime.h"
#include "ProcessWindow.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>

namespace Shell32 {

namespace {

constexpr int kStopCheckMs = 50;
// How long a stopped child may take to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 400;

} // namespace

ChildResult notStarted(const QString& program, const QString& errorString)
{
    ChildResult result;
    const QFileInfo info(program);
    if (!info.exists())
        result.startError = ENOENT;
    else if (info.isDir() || !info.isExecutable())
        result.startError = EACCES;
    const QString words = errorString.section(QStringLiteral(": "), -1);
    for (int error = 1; result.startError == 0 && error < 256; ++error) {
        if (systemErrorText(error) == words)
            result.startError = error;
    }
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
    if (options.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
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

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            loop.quit();
    });
    if (readsOutput)
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, takeOutput);
    if (options.onError)
        QObject::connect(&process, &QProcess::readyReadStandardError, &loop, takeError);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        if (Lifetime::stopRequested())
            loop.quit();
    });

    // The last moment to hear a stop before there is a child to stop.
    if (Lifetime::stopRequested())
        return {.stopped = true};
    process.start(options.input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return notStarted(program, process.errorString());
    if (!options.input.isEmpty()) {
        process.write(options.input);
        process.closeWriteChannel();
    }

    stopCheck.start(kStopCheckMs);
    while (process.state() != QProcess::NotRunning && !Lifetime::stopRequested())
        loop.exec();
    stopCheck.stop();

    if (process.state() != QProcess::NotRunning) {
        ChildProcess::stop(process, kStopGraceMs);
        return {.stopped = true};
    }
    if (readsOutput)
        takeOutput();
    if (options.onError)
        takeError();
    if (process.exitStatus() == QProcess::CrashExit)
        return {.exitCode = -1, .crashed = true};
    return {.exitCode = process.exitCode()};
}

} // namespace Shell32
