#include "view/server/history.hpp"

#include <cmath>
#include <limits>

namespace view {

void History::Add(const Group& g, double time, FailureMask failed) {
    if (inOpen == 0) {
        open.Min.fill(std::numeric_limits<float>::infinity());
        open.Max.fill(-std::numeric_limits<float>::infinity());
    }
    for (std::size_t c = 0; c < Channels; ++c) {
        const double v = g.Values[c];
        if (std::isfinite(v)) {
            // Rounded to float: the plots need no more than seven digits.
            const auto f = static_cast<float>(v);
            open.Min[c] = std::min(open.Min[c], f);
            open.Max[c] = std::max(open.Max[c], f);
        }
    }
    open.Time = time;

    if (inOpen == 0) {
        open.Failed.fill(0);
    }
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        open.Failed[r] = static_cast<std::uint16_t>(open.Failed[r] + ((failed >> r) & 1U));
    }
    if (++inOpen == GroupsPerBucket) {
        Flush();
    }
}

void History::Flush() {
    if (inOpen == 0) {
        return;
    }
    for (std::size_t c = 0; c < Channels; ++c) {
        if (open.Min[c] > open.Max[c]) {  // no finite value
            open.Min[c] = open.Max[c] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    buckets[closed % size] = open;
    ++closed;
    inOpen = 0;
}

}  // namespace view
