#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The central directory of a ZIP archive, read from the file itself: the names and comments as the ZIP holds
// them, which 7-Zip's listing shows only as text (a line feed comes out as '_', the archive comment as lines
// that cannot be told from its own).
namespace ZipDirectory {

struct Record
{
    QByteArray name;
    QByteArray comment;
    QByteArray unicodeName; // the Info-ZIP Unicode path field's name, when it has one
};

struct Directory
{
    bool read = false; // false: no end record, or one this reader does not follow (a ZIP over several disks)
    QByteArray comment;
    QList<Record> records; // in the directory's order
};

Directory read(const QString& path);

} // namespace ZipDirectory
