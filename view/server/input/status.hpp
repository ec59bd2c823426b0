// The input's state at one moment, as the live messages and /metrics tell
// it: the counters, its end and the sensor's health.
#pragma once

#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"

namespace view {

struct Status {
    double Time = 0;  // Unix seconds
    Counters Count;
    bool Ended = false;
    Judgement Sensor{};  // the sensor's health
};

}  // namespace view
