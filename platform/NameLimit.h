#pragma once

#include <QByteArray>
#include <QString>

// File names are limited in bytes, not characters (NAME_MAX, 255 on Linux); a name made longer by a suffix
// is shortened without leaving half a character behind.
namespace NameLimit {

// The longest name, in bytes, that the file system holding folder takes; NAME_MAX when it does not say.
qsizetype longestName(const QString& folder);

// The first maxBytes bytes of name at most, cut before a UTF-8 sequence that would not fit whole.
QByteArray cut(const QByteArray& name, qsizetype maxBytes);

} // namespace NameLimit
