#pragma once

#include <QByteArray>
#include <QString>

// Names from disk and from archives are bytes that need not be valid UTF-8 (old archives keep names in a
// code page). This text form keeps every such name distinct and exact: valid UTF-8 decodes as usual, and
// each byte that is not part of a valid sequence becomes the lone surrogate U+DC00 + byte, which no valid
// text contains. encode() gives the very bytes back.
namespace RawNames {

QString decode(const QByteArray& bytes);
QByteArray encode(const QString& text);

// True when the text holds bytes that were not valid UTF-8.
bool hasRawBytes(const QString& text);

} // namespace RawNames
