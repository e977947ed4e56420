/*
 * Builds the console's progress line from byte-weighted rows. addRow gives each row a weight,
 * moved raises a row's done share, and ended sets it to 1. percent and line compare the weighted
 * sum with the total weight. A row's share never goes down, and a row that has ended ignores later
 * moves.
 */
#include "ConsoleProgress.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
// Before this much time has passed, a rate says more about the start than about the run.
constexpr qint64 kRateAfterMs = 1000;

QString rateText(double bytesPerSecond)
{
    // Decimal units: 42,000,000 bytes per second gives "42.0 MB/s", and anything under 1e6 is
    // shown in kB.
    if (bytesPerSecond >= 1e9)
        return QStringLiteral("%1 GB/s").arg(bytesPerSecond / 1e9, 0, 'f', 2);
    if (bytesPerSecond >= 1e6)
        return QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 kB/s").arg(bytesPerSecond / 1e3, 0, 'f', 1);
}

QString durationText(qint64 seconds)
{
    // Example: 75 s gives "1:15", and 3725 s gives "1:02:05".
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void ConsoleProgress::addRow(int row, const QString& name, qint64 bytes)
{
    Row& r = m_rows[row];
    // Adding the same row again replaces its old weight in the total rather than counting it
    // twice.
    m_total -= r.bytes;
    r.name = QFileInfo(name).fileName();
    // An empty source still takes a sliver, so that a run of empty files moves too.
    r.bytes = std::max<qint64>(bytes, 1);
    m_total += r.bytes;
}

void ConsoleProgress::moved(int row, double part, qint64 nowMs)
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end() || it->ended)
        return;
    if (m_startMs < 0)
        m_startMs = nowMs;
    // The name shown follows the row that most recently went from no progress to some.
    if (it->part == 0 && part > 0)
        m_current = row;
    // std::max keeps a late, smaller report from moving the bar back, and the clamp holds the
    // share between 0 and 1.
    it->part = std::clamp(std::max(part, it->part), 0.0, 1.0);
}

void ConsoleProgress::ended(int row, qint64 nowMs)
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end())
        return;
    if (m_startMs < 0)
        m_startMs = nowMs;
    it->ended = true;
    it->part = 1;
}

double ConsoleProgress::doneBytes() const
{
    double done = 0;
    for (const Row& r : m_rows)
        done += double(r.bytes) * r.part;
    return done;
}

int ConsoleProgress::percent() const
{
    if (m_total <= 0)
        return 0;
    const bool allEnded = std::all_of(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return r.ended; });
    // The value is truncated: 199.5 of 200 bytes gives 99, and the min keeps it at 99 until every
    // row has ended.
    const int value = int(doneBytes() * 100 / double(m_total));
    // 100 % only once every row has ended.
    return allEnded ? 100 : std::min(value, 99);
}

QString ConsoleProgress::line(int width, qint64 nowMs) const
{
    const int value = percent();
    // Example: 17 % fills 17 * 30 / 100 = 5 of the 30 cells.
    const int filled = value * kBarWidth / 100;
    QString text = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                   QString(kBarWidth - filled, QLatin1Char('-')) + QStringLiteral("] %1%").arg(value, 3);
    QString tail;
    const double done = doneBytes();
    const qint64 elapsed = m_startMs < 0 ? 0 : nowMs - m_startMs;
    if (elapsed >= kRateAfterMs && done > 0) {
        const double rate = done * 1000 / double(elapsed);
        tail = QStringLiteral("  ") + rateText(rate);
        if (value < 100)
            tail += QStringLiteral("  ") + durationText(qint64((double(m_total) - done) / rate + 0.999)) +
                    QStringLiteral(" left");
    }
    // The name gives way first, cut in its middle where its ends tell most; then the rate and time left.
    QString name = m_rows.value(m_current).name;
    // The room left for the name after the bar, the tail, two separating spaces and one spare
    // column. Example: width 80, a 36-column bar and a 22-column tail leave 19, so a 28-character
    // name keeps its first 9 and last 9 characters around the ellipsis; below 8 columns the name
    // is dropped.
    const int room = width - 1 - int(text.size() + tail.size()) - 2;
    if (room < 8)
        name.clear();
    else if (name.size() > room)
        name = name.left((room - 1) / 2) + QChar(0x2026) + name.right(room - 1 - (room - 1) / 2);
    if (!name.isEmpty())
        text += QStringLiteral("  ") + name;
    // The tail is added only when it still fits within the width.
    if (text.size() + tail.size() < width)
        text += tail;
    // The cut never goes below 37 characters, so the bar and its percent stay whole on a narrow
    // terminal.
    return text.left(std::max(width - 1, kBarWidth + 7));
}
