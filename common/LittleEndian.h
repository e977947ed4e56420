#pragma once

#include <QByteArray>
#include <QtEndian>

// Fields of the archive formats we read, little-endian at a byte offset the caller has checked.
namespace LittleEndian {

inline quint16 u16(const QByteArray& b, qsizetype at)
{
    Q_ASSERT(at >= 0 && at + 2 <= b.size());
    return qFromLittleEndian<quint16>(b.constData() + at);
}

inline quint32 u32(const QByteArray& b, qsizetype at)
{
    Q_ASSERT(at >= 0 && at + 4 <= b.size());
    return qFromLittleEndian<quint32>(b.constData() + at);
}

inline quint64 u64(const QByteArray& b, qsizetype at)
{
    Q_ASSERT(at >= 0 && at + 8 <= b.size());
    return qFromLittleEndian<quint64>(b.constData() + at);
}

// The same at a pointer into bytes the caller holds.
inline quint16 u16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

inline quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

inline quint64 u64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

} // namespace LittleEndian
