#pragma once

// How a job ended; every row of a set ends as its set does.
enum class JobEnd {
    Converted,        // its ZIP was written
    AlreadyConverted, // a ZIP under one of its names already held exactly what it would write
    WouldConvert,     // a dry run's job that would be converted
    Skipped,          // not converted, for its reason
    Stopped,          // cut short by a stop, before its ZIP took its name
};

namespace JobEnds {

// A ZIP stands for the job: the one written, the one found, or the one a dry run names.
constexpr bool hasZip(JobEnd end)
{
    return end == JobEnd::Converted || end == JobEnd::AlreadyConverted || end == JobEnd::WouldConvert;
}

// Not converted: what the skipped lists name, with the job's reason.
constexpr bool failed(JobEnd end)
{
    return !hasZip(end);
}

// The report's "status": a stopped job reads as skipped, its reason says it was stopped.
constexpr const char* status(JobEnd end)
{
    switch (end) {
    case JobEnd::Converted:
        return "converted";
    case JobEnd::AlreadyConverted:
        return "already-converted";
    case JobEnd::WouldConvert:
        return "would-convert";
    case JobEnd::Skipped:
    case JobEnd::Stopped:
        break;
    }
    return "skipped";
}

} // namespace JobEnds
