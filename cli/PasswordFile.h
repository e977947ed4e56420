#pragma once

#include <QString>
#include <QStringList>

// The file --password-file names: one password a line, LF or CRLF, in the file's order. Empty lines are
// skipped; spaces belong to the password. A UTF-8 byte order mark before the first line is dropped (editors
// write one). A FIFO waits for its writer, until a stop.
namespace PasswordFile {

struct Read
{
    QStringList passwords;
    QString error;        // the usage error to say, when the file could not be read
    bool stopped = false; // a stop came while it waited for a writer
};

// rawName: a raw name (RawNames).
Read read(const QString& rawName);

} // namespace PasswordFile
