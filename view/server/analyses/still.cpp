/*
 * Sums readings into blocks, keeps the means of the latest ones in a ring and judges from their
 * spread whether the sensor is steady. AddReading is the only function here that changes the
 * detector; IsStill and WindowMean read its ring.
 */
#include "view/server/analyses/still.hpp"

#include <algorithm>

namespace view {

std::optional<Block> AddReading(StillDetector& d, const Axes& rate, const Axes& accel, double temperature,
                                double t) {
    // A negative OpenSince means no block is open, so t must not be negative. A block starts at
    // its first group and not on a fixed grid.
    if (d.OpenSince < 0) {
        d.OpenSince = t;
    }
    Block& b = d.Open;
    for (std::size_t a = 0; a < 3; ++a) {
        b.Rate[a] += rate[a];
        b.Accel[a] += accel[a];
    }
    b.Temperature += temperature;
    b.End = t;
    ++b.Groups;
    // The group that reaches the limit still belongs to the block: at 1 kHz a block from 10.000
    // closes at 10.250 with 251 groups.
    if (t - d.OpenSince < StillLimits::Block) {
        return std::nullopt;
    }
    Block closed = b;
    const auto n = static_cast<double>(closed.Groups);
    for (std::size_t a = 0; a < 3; ++a) {
        closed.Rate[a] /= n;
        closed.Accel[a] /= n;
    }
    closed.Temperature /= n;
    // Closed is the slot's index before it is raised: the ninth block, with Closed at 8,
    // overwrites slot 0, the oldest.
    d.Window[d.Closed % StillLimits::Blocks] = closed;
    ++d.Closed;
    d.Open = {};
    d.OpenSince = -1;
    return closed;
}

bool IsStill(const StillDetector& d) {
    if (d.Closed < StillLimits::Blocks) {
        return false;
    }
    Axes rateLo{}, rateHi{}, accelLo{}, accelHi{};
    rateLo.fill(1e300);
    rateHi.fill(-1e300);
    accelLo = rateLo;
    accelHi = rateHi;
    double first = 1e300;
    double last = -1e300;
    for (const Block& b : d.Window) {
        if (b.Groups < StillLimits::MinGroups) {
            return false;
        }
        // The ring is not in order of time, hence the search. Eight unbroken blocks end about 1.75
        // s apart from first to last, and the limit below is 2.25 s.
        first = std::min(first, b.End);
        last = std::max(last, b.End);
        for (std::size_t a = 0; a < 3; ++a) {
            rateLo[a] = std::min(rateLo[a], b.Rate[a]);
            rateHi[a] = std::max(rateHi[a], b.Rate[a]);
            accelLo[a] = std::min(accelLo[a], b.Accel[a]);
            accelHi[a] = std::max(accelHi[a], b.Accel[a]);
        }
    }
    // A gap (the input stalled) breaks the window.
    if (last - first > StillLimits::Block * (StillLimits::Blocks + 1)) {
        return false;
    }
    for (std::size_t a = 0; a < 3; ++a) {
        if (rateHi[a] - rateLo[a] > StillLimits::RateSpread ||
            accelHi[a] - accelLo[a] > StillLimits::AccelSpread) {
            return false;
        }
    }
    return true;
}

// Blocks weigh the same whatever their number of groups. The ring must be full, as after IsStill
// returned true: an unused slot would count as zeros and pull the mean down.
Block WindowMean(const StillDetector& d) {
    Block m{};
    for (const Block& b : d.Window) {
        for (std::size_t a = 0; a < 3; ++a) {
            m.Rate[a] += b.Rate[a] / StillLimits::Blocks;
            m.Accel[a] += b.Accel[a] / StillLimits::Blocks;
        }
        m.Temperature += b.Temperature / StillLimits::Blocks;
        m.Groups += b.Groups;
        m.End = std::max(m.End, b.End);
    }
    return m;
}

}  // namespace view
