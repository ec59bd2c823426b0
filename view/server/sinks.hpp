// Where every complete group goes once its arrival time and the sensor's
// health are known: the consumers of groups, each a file of its own, fed in
// the order listed. A new consumer (a recorder, an analysis) is one member
// here and one line in Feed; it gets every group with its values at full
// rate, its texts as printed and when it arrived.
#pragma once

#include <cstddef>

#include "view/server/event_capture.hpp"
#include "view/server/groups.hpp"
#include "view/server/health.hpp"
#include "view/server/history.hpp"
#include "view/server/latest.hpp"
#include "view/server/recent_rows.hpp"
#include "view/server/record_feed.hpp"
#include "view/server/vibration.hpp"

namespace view {

// When a group arrived, and what the health judgement made of it.
struct Arrival {
    double Time = 0;         // monotonic seconds
    double Unix = 0;         // the same moment in Unix seconds
    FailureMask Failed = 0;  // the reads that failed in it
};

struct GroupSinks {
    GroupSinks() = default;
    // Smaller ones (the fuzz target's): rows and their bytes, buckets.
    GroupSinks(std::size_t rows, std::size_t rowBytes, std::size_t buckets)
        : Recent(rows, rowBytes), Plots(buckets) {}

    RecentRows Recent{};             // the last minute of rows, for /record.csv
    History Plots{};                 // the buckets the page plots, and /metrics' window
    Latest Last;                     // the latest values
    Vibration Shake;                 // the spectrum and severity figures of the acceleration
    RecordFeed* Record = nullptr;    // the continuous recording's, with --record
    EventCapture* Events = nullptr;  // the events' shock detection and peaks, with --events
};

// Hands one group to every sink. Allocates nothing.
void Feed(GroupSinks& sinks, const Group& g, const Arrival& at);

// The input has ended: what a sink holds back goes out.
void End(GroupSinks& sinks);

}  // namespace view
