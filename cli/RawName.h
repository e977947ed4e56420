#pragma once

#include <QByteArray>
#include <QString>

// File names as the file system holds them: bytes, usually but not always UTF-8. Qt decodes names as
// UTF-8 and turns every invalid byte into U+FFFD, which names another file or none. A raw name keeps each
// byte of an invalid sequence as one lone surrogate U+DC80..U+DCFF instead (the escape Python uses for
// os.fsdecode), so it survives a round trip and can be printed or reported without loss.
namespace RawName {

QString decode(const QByteArray& bytes);
QByteArray encode(const QString& name);

// True when name holds no escaped byte, so Qt's own file functions open the file it names.
bool isFaithful(const QString& name);

} // namespace RawName
