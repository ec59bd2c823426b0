#include "view/server/analyses/shock.hpp"

#include <algorithm>

namespace view {

ShockDetector::Step ShockDetector::Add(const std::array<double, 3>& accel, double time) {
    std::array<double, 3> g{};
    for (std::size_t i = 0; i < 3; ++i) {
        g[i] = accel[i] / StandardGravity;
    }
    if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2])) {
        return {};
    }
    if (!primed) {
        mean = g;
        primed = true;
        last = time;
        return {};
    }
    const double d = std::hypot(g[0] - mean[0], g[1] - mean[1], g[2] - mean[2]);
    // The group's share of the mean: its time since the one before over
    // the time constant (1 - e^-x, exact for any spacing of the groups).
    const double share = 1 - std::exp(-std::max(time - last, 0.0) / MeanSeconds);
    for (std::size_t i = 0; i < 3; ++i) {
        mean[i] += share * (g[i] - mean[i]);
    }
    last = time;
    Step step{.Departure = d};
    if (during && time - lastAbove >= HoldOff && d <= threshold) {
        during = false;
    }
    if (d > threshold) {
        step.Began = !during;
        during = true;
        lastAbove = time;
    }
    return step;
}

}  // namespace view
