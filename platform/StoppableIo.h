#pragma once

#include <QByteArray>

// Waits that a stop signal (StopSignals) cuts short: the terminal's answer, and files named on the command
// line, which may be FIFOs whose other end never comes. Each returns Stopped within a moment of a signal,
// whichever thread it landed on. Unix only; elsewhere nothing is available.
namespace StoppableIo {

enum class Status { Done, Stopped, Failed };

struct HiddenLine
{
    // Done: a line was typed (text without its line feed); Failed: no terminal, or it could not be read.
    Status status = Status::Failed;
    bool endOfInput = false; // Ctrl-D ended the input (status Done); text holds what came before it
    QByteArray text;
};

// Shows prompt on the controlling terminal and reads one line with echo off. The terminal gets its settings
// back however the wait ends: a line, end of input, a stop, an error.
HiddenLine askHidden(const QByteArray& prompt);

// The whole content of a file. A folder fails with EISDIR.
Status readAll(const QByteArray& path, QByteArray& content, int& error);

// Opens an existing file that is not a regular one (a FIFO, a device) for writing: a FIFO waits for a reader.
// The descriptor is non-blocking and close-on-exec; write to it with writeAll.
Status openForWriting(const QByteArray& path, int& fd, int& error);

Status writeAll(int fd, const QByteArray& bytes, int& error);

} // namespace StoppableIo
