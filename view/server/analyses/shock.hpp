// Shocks (--shock G): a knock, a drop or a blow seen in the acceleration.
//
// The acceleration's mean follows its vector with a time constant of
// MeanSeconds (an exponential moving mean, updated by each group's share of
// the time since the one before), so gravity, a tilt or a slow motion is in
// the mean, and what departs from it quickly is not. A group whose vector is
// more than the threshold away from the mean (the length of the difference,
// in g, whatever its direction) is a shock, unless one is under way: a shock
// lasts until the departure has stayed below the threshold for HoldOff
// seconds, so one knock and its ringing are one shock. The mean is taken
// before the group joins it. A group whose acceleration read failed (the
// monitor printed zeros) is passed over.
#pragma once

#include <array>
#include <cmath>

#include "mpu6050/mpu6050.hpp"

namespace view {

using mpu6050::StandardGravity;  // the shocks are in g
inline constexpr double DefaultShockG = 0.5;

class ShockDetector {
public:
    static constexpr double MeanSeconds = 1.0;
    static constexpr double HoldOff = 2.0;

    explicit ShockDetector(double thresholdG = DefaultShockG) : threshold(thresholdG) {}

    struct Step {
        double Departure = 0;  // g, from the mean before this group
        bool Began = false;    // a shock begins with this group
    };

    // One group's acceleration in m/s², arrived at time (s, any steady clock).
    Step Add(const std::array<double, 3>& accel, double time);

    // Whether a shock is under way (within its hold-off).
    [[nodiscard]] bool During() const noexcept { return during; }

private:
    double threshold;
    std::array<double, 3> mean{};  // g
    bool primed = false;           // the mean has a first value
    double last = 0;               // the previous group's time
    bool during = false;
    double lastAbove = 0;  // when the departure last exceeded the threshold
};

}  // namespace view
