// The sensor's first moments, held quiet. Woken from sleep, the chip's first
// reads may be zeros and its registers may hold still for a few hundred
// milliseconds: judged as they come, a healthy start would tell "failing" or
// "frozen" to the journal before the readings settle. For a short while
// after the first group, those states are told as ok; the input's own states
// (stalled, ended) are told at once, and after the grace every state is told
// as the judgement has it.
#pragma once

#include <optional>

#include "view/server/input/health.hpp"

namespace view {

struct StartGrace {
    static constexpr double Seconds = 2;  // after the first group
    std::optional<double> FirstGroup;     // when the first group was seen judged
};

// The judgement to tell at time now: j itself, or, within the grace, j with
// a bad state of the sensor's readings (degraded, failing, frozen) told as
// ok. Remembers when the first group was seen (j's Unchanged stops being
// NaN then).
Judgement Graced(StartGrace& g, Judgement j, double now);

}  // namespace view
