#include "RawNames.h"

namespace RawNames {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// A low surrogate after a high one is half of a real character, not a kept byte.
bool isEscapeAt(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

// The length of the valid UTF-8 sequence at bytes[i], or 0 when there is none (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF).
int sequenceLength(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < bytes.size() ? quint8(bytes[k]) : 0; };
    const auto continuation = [](quint8 b) { return (b & 0xC0) == 0x80; };
    const quint8 lead = at(i);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at(i + 1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const quint8 second = at(i + 1);
        const bool secondOk = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                              : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                             : continuation(second);
        return secondOk && continuation(at(i + 2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const quint8 second = at(i + 1);
        const bool secondOk = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                              : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                             : continuation(second);
        return secondOk && continuation(at(i + 2)) && continuation(at(i + 3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

QString decode(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        // Runs of valid sequences go through Qt's decoder in one piece.
        qsizetype end = i;
        int length = 0;
        while (end < bytes.size() && (length = sequenceLength(bytes, end)) > 0)
            end += length;
        if (end > i)
            text += QString::fromUtf8(bytes.constData() + i, end - i);
        if (end < bytes.size())
            text += QChar(char16_t(kEscapeBase + quint8(bytes[end++])));
        i = end;
    }
    return text;
}

QByteArray encode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !isEscapeAt(text, end))
            ++end;
        if (end > i)
            bytes += QStringView(text).mid(i, end - i).toUtf8();
        if (end < text.size())
            bytes += char(text.at(end++).unicode() - kEscapeBase);
        i = end;
    }
    return bytes;
}

bool hasRawBytes(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isEscapeAt(text, i))
            return true;
    }
    return false;
}

} // namespace RawNames
