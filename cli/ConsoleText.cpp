/*
 * Prepares text for the console: lines turns CR LF and lone CR breaks into LF, and shown rewrites
 * a name character by character into escapes, so no control, separator, bidirectional control or
 * raw byte reaches the terminal as itself, while printable characters and whole surrogate pairs
 * pass unchanged.
 */
#include "ConsoleText.h"

namespace ConsoleText {

namespace {

QString hex(uint value, int digits)
{
    // Lower-case hex padded with zeros to the given width: hex(0x7F, 2) gives "7f", hex(0x200E, 4)
    // gives "200e".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString lines(QString text)
{
    // CR LF must go first: replacing lone CR first would turn each CR LF into two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString shown(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        switch (u) {
        case u'\\':
            out += QStringLiteral("\\\\");
            continue;
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        case 0x1B:
            out += QStringLiteral("\\e");
            continue;
        default:
            break;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out += name.mid(i, 2);
            ++i;
        } else if (u < 0x20 || u == 0x7F) {
            out += QStringLiteral("\\x") + hex(u, 2);
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += QStringLiteral("\\x") + hex(u - 0xDC00, 2); // a byte that is not UTF-8
        } else if ((u >= 0x80 && u <= 0x9F) || QChar::isSurrogate(u) || u == 0x2028 || u == 0x2029 ||
                   isBidiControl(u)) {
            out += QStringLiteral("\\u") + hex(u, 4);
        } else {
            out += name.at(i);
        }
    }
    return out;
}

} // namespace ConsoleText
