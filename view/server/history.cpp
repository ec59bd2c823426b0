/*
 * Gathers groups in one open bucket and, on the tenth or on an explicit Flush, completes its
 * statistics and copies it into a ring. Readers see closed buckets only, by a number that keeps
 * growing while the ring slot is reused. ExtremesSince reads them back from the newest.
 */
#include "view/server/history.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace view {

void History::Add(const Group& g, double time, FailureMask failed) {
    if (inOpen == 0) {
        // Starting from infinities, the first finite value replaces both ends; if none comes, Min
        // stays above Max, which Flush recognises and turns into NaN.
        open.Min.fill(std::numeric_limits<float>::infinity());
        open.Max.fill(-std::numeric_limits<float>::infinity());
        open.Count.fill(0);
        openSum.fill(0);
        openSumSquares.fill(0);
    }
    for (std::size_t c = 0; c < Channels; ++c) {
        const double v = g.Values[c];
        if (std::isfinite(v)) {
            // Rounded to float: the plots need no more than seven digits.
            const auto f = static_cast<float>(v);
            open.Min[c] = std::min(open.Min[c], f);
            open.Max[c] = std::max(open.Max[c], f);
            ++open.Count[c];
            openSum[c] += v;
            openSumSquares[c] += v * v;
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
        const double n = open.Count[c];
        open.Mean[c] = n > 0 ? static_cast<float>(openSum[c] / n) : std::numeric_limits<float>::quiet_NaN();
        open.MeanSquare[c] =
            n > 0 ? static_cast<float>(openSumSquares[c] / n) : std::numeric_limits<float>::quiet_NaN();
    }
    // With 6,000 slots, bucket 6,000 replaces bucket 0 and Oldest() becomes 1. The slot is filled
    // before closed grows, so Next() never passes a bucket not yet written.
    buckets[closed % size] = open;
    ++closed;
    inOpen = 0;
}

Extremes ExtremesSince(const History& history, double from) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Extremes e{};
    e.Min.fill(nan);
    e.Max.fill(nan);
    // Buckets lie in order of arrival, so the walk can stop at the first one before from. i stays
    // one above the index, which keeps the unsigned count from wrapping below 0.
    for (std::uint64_t i = history.Next(); i > history.Oldest(); --i) {
        const Bucket& b = history.At(i - 1);
        if (b.Time < from) {
            break;
        }
        for (std::size_t c = 0; c < Channels; ++c) {
            if (!std::isnan(b.Min[c])) {
                // NaN here means no value yet; it needs its own test because std::min and std::max
                // would keep a NaN first argument.
                e.Min[c] = std::isnan(e.Min[c]) ? b.Min[c] : std::min<double>(e.Min[c], b.Min[c]);
                e.Max[c] = std::isnan(e.Max[c]) ? b.Max[c] : std::max<double>(e.Max[c], b.Max[c]);
            }
        }
    }
    return e;
}

}  // namespace view
