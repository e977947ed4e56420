#pragma once

#include <QtGlobal>

namespace Zip {

// A point in time: seconds since 1970-01-01 UTC (negative before) and the fraction of a second. Any year.
struct Time
{
    qint64 seconds = 0;
    quint32 nanoseconds = 0; // below 1,000,000,000
    bool operator==(const Time&) const = default;
};

} // namespace Zip
