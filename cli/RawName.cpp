/*
 * Converts between file-system byte names and QString without loss: decode turns each valid UTF-8
 * sequence into its character and each byte outside one into a lone surrogate U+DC80..U+DCFF,
 * encode turns those surrogates back into bytes and UTF-8-encodes the rest, and isFaithful tells
 * whether a name holds any such escape. validSequence decides, byte by byte, where decode escapes.
 * isEscapedByte is the shared test that encode and isFaithful apply to each UTF-16 unit.
 */
#include "RawName.h"

namespace RawName {

namespace {

// Adding a byte to this base gives its escape. Only bytes 0x80..0xFF reach it, because
// validSequence always accepts a byte below 0x80, so escapes land in U+DC80..U+DCFF: byte 0xC0
// becomes U+DCC0.
constexpr char16_t kEscapeBase = 0xDC00;

// An escaped byte is a lone low surrogate in U+DC80..U+DCFF; the low half of a pair is a character.
bool isEscapedByte(const QString& name, qsizetype i)
{
    const char16_t u = name.at(i).unicode();
    return u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !name.at(i - 1).isHighSurrogate());
}

// Length of the valid UTF-8 sequence at i, or 0 (overlong forms, surrogates and values past U+10FFFF are
// invalid, as in Qt's strict decoder).
qsizetype validSequence(const QByteArray& s, qsizetype i, char32_t& value)
{
    // A read past the end gives 0, which fails the continuation test, so a sequence cut short by
    // the end of the input counts as invalid instead of being read out of bounds.
    const auto byte = [&](qsizetype k) { return k < s.size() ? uchar(s.at(k)) : 0u; };
    const uint b0 = byte(i);
    if (b0 < 0x80) {
        value = b0;
        return 1;
    }
    qsizetype length = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        value = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        value = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        value = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    for (qsizetype k = 1; k < length; ++k) {
        const uint b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // Example: C0 80 builds the value 0, below its min 0x80 (an overlong NUL), so decode escapes
    // both bytes one at a time.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString decode(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t value = 0;
        const qsizetype length = validSequence(bytes, i, value);
        if (length == 0) {
            // Only the first byte is escaped and decoding resumes at the next one, so a valid
            // sequence right after a stray byte is still decoded as a character.
            name.append(QChar(char16_t(kEscapeBase + uchar(bytes.at(i)))));
            ++i;
        } else {
            name.append(QString::fromUcs4(&value, 1));
            i += length;
        }
    }
    return name;
}

QByteArray encode(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscapedByte(name, i))
            continue;
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        bytes += char(name.at(i).unicode() - kEscapeBase);
        start = i + 1;
    }
    bytes += QStringView(name).mid(start).toUtf8();
    return bytes;
}

bool isFaithful(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isEscapedByte(name, i))
            return false;
    }
    return true;
}

} // namespace RawName
