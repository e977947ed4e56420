/*
 * Serializes one job outcome into a single JSON Lines record. of() writes the fields in a fixed
 * order and sends every text through string(). string() keeps valid UTF-16 as UTF-8 and writes
 * quotes, backslashes, control characters and lone surrogates as JSON escapes. strings() and
 * count() build arrays and numbers that may be null.
 */
#include "ReportLine.h"

namespace ReportLine {

namespace {

QByteArray hex4(uint value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0');
}

QByteArray count(qint64 value)
{
    // A negative value stands for unknown and is written as null.
    return value < 0 ? QByteArrayLiteral("null") : QByteArray::number(value);
}

QByteArray strings(const QStringList& list)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        out += string(list.at(i));
    }
    return out + ']';
}

} // namespace

QByteArray string(const QString& text)
{
    QByteArray out = "\"";
    qsizetype plainFrom = 0;
    // Plain characters are copied in runs, from plainFrom up to the next escape, rather than one
    // by one.
    const auto flushPlain = [&](qsizetype upTo) { out += QStringView(text).mid(plainFrom, upTo - plainFrom).toUtf8(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        QByteArray escape;
        if (u == u'"')
            escape = "\\\"";
        else if (u == u'\\')
            escape = "\\\\";
        else if (u == u'\n')
            escape = "\\n";
        else if (u == u'\r')
            escape = "\\r";
        else if (u == u'\t')
            escape = "\\t";
        else if (u < 0x20 || u == 0x7F)
            escape = "\\u" + hex4(u);
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // a valid pair stays as it is
        else if (QChar::isSurrogate(u))
            escape = "\\u" + hex4(u); // RawNames' byte escapes, and any other lone surrogate
        if (escape.isEmpty())
            continue;
        // Example: for the text a"b, i=1 flushes "a" and appends \", and plainFrom becomes 2, so
        // "b" goes out with the final flush.
        flushPlain(i);
        out += escape;
        plainFrom = i + 1;
    }
    flushPlain(text.size());
    return out + '"';
}

QByteArray of(const JobOutcome& outcome)
{
    QByteArray line = "{\"row\":" + QByteArray::number(outcome.row);
    line += ",\"path\":" + string(outcome.path);
    // zip and reason exclude each other: a job with a ZIP gets its zip path and a null reason, any
    // other job gets a reason and a null zip.
    const bool zipped = JobEnds::hasZip(outcome.end);
    line += ",\"status\":\"" + QByteArray(JobEnds::status(outcome.end)) + '"';
    line += ",\"zip\":" + (zipped ? string(outcome.zipPath) : QByteArrayLiteral("null"));
    line += ",\"reason\":" + (zipped ? QByteArrayLiteral("null") : string(outcome.reason));
    // The system's error number behind the reason, for scripts that act on it.
    line += ",\"errno\":" +
            (zipped || outcome.systemError == 0 ? QByteArrayLiteral("null") : QByteArray::number(outcome.systemError));
    line += ",\"sources\":" + strings(outcome.sources);
    line += ",\"entries\":" + count(outcome.entries);
    line += ",\"excluded\":" + QByteArray::number(outcome.excluded);
    line += ",\"bytes_in\":" + count(outcome.bytesIn);
    line += ",\"bytes_out\":" + count(outcome.bytesOut);
    // Seconds are written with three decimals, so 1.5 becomes 1.500. A negative value means not
    // measured and gives null.
    line += ",\"seconds\":" +
            (outcome.seconds < 0 ? QByteArrayLiteral("null") : QByteArray::number(outcome.seconds, 'f', 3));
    line += ",\"left_out\":[";
    for (qsizetype i = 0; i < outcome.leftOut.size(); ++i)
        line += QByteArray(i > 0 ? "," : "") + "{\"name\":" + string(outcome.leftOut.at(i).name) +
                ",\"type\":" + string(outcome.leftOut.at(i).type) + '}';
    line += ']';
    line += ",\"notes\":" + strings(outcome.notes);
    // trashed and not_trashed appear only when trashing was asked, so their absence tells a reader
    // it was not.
    if (outcome.trash.asked) {
        line += ",\"trashed\":" + strings(outcome.trash.moved);
        line += ",\"not_trashed\":" + strings(outcome.trash.kept);
    }
    return line + "}\n";
}

} // namespace ReportLine
