#include "ArchiverProgress.h"

namespace {

bool isBreak(char c)
{
    return c == '\b' || c == '\r' || c == '\n';
}

} // namespace

bool ArchiverProgress::feed(const QByteArray& bytes)
{
    bool moved = false;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!isBreak(bytes.at(i)))
            continue;
        const QByteArrayView piece(bytes.constData() + from, i - from);
        if (m_partial.isEmpty()) {
            moved = state(piece) || moved;
        } else {
            m_partial.append(piece);
            moved = state(m_partial) || moved;
            m_partial.clear();
        }
        from = i + 1;
    }
    // A state is at most a line wide; anything longer is not one.
    if (m_partial.size() < 4096)
        m_partial.append(bytes.constData() + from, bytes.size() - from);
    return moved;
}

bool ArchiverProgress::state(QByteArrayView text)
{
    text = text.trimmed();
    const qsizetype sign = text.indexOf('%');
    if (sign <= 0 || sign > 3)
        return false;
    bool ok = false;
    const int percent = text.first(sign).toInt(&ok);
    if (!ok || percent < 0 || percent > 100)
        return false;
    // Opening the archive counts its own percentages before the work starts over at 0.
    if (text.sliced(sign + 1).trimmed().endsWith("Open"))
        return false;
    if (percent <= m_percent)
        return false;
    m_percent = percent;
    return true;
}
