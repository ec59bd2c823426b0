// The attitude a user can trust, beside the monitor's own: computed by the
// view from each group's rate and acceleration. An analysis (analysis.hpp).
//
// What it corrects of the monitor's line:
// - the step: the time between groups as the view measures their rate, not
//   a constant;
// - the gyroscope's zero-rate offset, learned while the sensor lies still
//   (gyro_bias.hpp) and removed, kept across restarts with --state;
// - with --calibration, the accelerometer's offsets and scales;
// - roll and pitch from the start: taken from gravity's direction at the
//   first group, then held to it by a correction on the acceleration low-
//   passed at 2 Hz (a machine's vibration, tens of hertz, does not pull it
//   off), quick for the first 2 s and for 2 s after the first offsets are
//   learned (taking out the tilt they made while unknown), otherwise with
//   a time constant of 2 s, and all but off while the acceleration departs
//   from 1 g by more than a tenth (a push is not gravity); while the sensor
//   turns, the low-passed gravity turns with it, so that it does not lag;
// - the rates taken about the sensor's own axes.
// Yaw has no reference without a magnetometer: it starts at 0 and drifts by
// what is left of the offset.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "filter/madgwick.hpp"
#include "view/server/analyses/accel_calibration.hpp"
#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/gyro_bias.hpp"
#include "view/server/analyses/still.hpp"

namespace view {

struct AttitudeLimits {
    static constexpr double LowpassHz = 2;     // the acceleration the correction follows
    static constexpr double StartSeconds = 2;  // the quick correction's time
    static constexpr double StartGain =
        10;  // 1/s: quick enough to hold a tilt against an offset not yet learned
    static constexpr double HoldGain = 0.5;  // 1/s
    static constexpr double TurningRate =
        0.1;  // rad/s (6 °/s) beyond which gravity's low-pass turns with the sensor
    static constexpr double OffGravity = 0.1;  // g from 1 g beyond which the correction all but stops
    static constexpr double Reduced = 0.02;    // the gain's factor then
    static constexpr double SaveEvery = 60;    // s between saves of what was learned (--state)
};

// The time between groups from their arrivals, which come in batches (a
// read of the pipe at a time): over the last 16,384 groups (16 s at 1,000 a
// second), marked every PaceEvery groups, so that a batch's spread weighs
// little. A gap in the input (a stall) starts the measure again, keeping
// the step measured before it.
struct GroupPace {
    static constexpr std::uint64_t PaceEvery = 64;
    static constexpr double MinSpan = 0.2;  // s of arrivals before the measured step is used
    static constexpr double MaxGap = 0.5;   // s between groups that starts the measure again
    std::array<double, 256> Marks{};        // arrival of group number k * PaceEvery, by k % 256
    std::uint64_t Groups = 0;
    double First = -1;
    double Last = -1;
    double Interval = 0.001;  // s: the monitor's tick until measured
};

struct CorrectedAttitude {
    filter::Quaternion Q{.W = 1, .X = 0, .Y = 0, .Z = 0};
    bool Started = false;
    double QuickUntil =
        0;            // monotonic s: the quick correction's end (after the start, after the first offsets)
    Axes LastRate{};  // rad/s, the last rate read, for a group whose rate read failed
    Axes Lowpass{};   // m/s², the acceleration low-passed twice
    Axes LowpassFirst{};  // ... once
    Axes Accel{};         // m/s², the latest, calibrated when there is a calibration
    double Temperature = 0;
    GroupPace Pace;
    StillDetector Still;
    GyroBias Bias;
    bool IsStillNow = false;
    std::uint64_t Learned = 0;  // the still blocks taken (by Still.Closed)
    std::optional<AccelCalibration> Calibration;

    // --state: where what was learned is kept, and when it was last saved.
    std::string StateDir;
    double SavedAt = 0;
    std::uint64_t SavedBlocks = 0;
};

// What the view starts with: the directory that keeps what is learned
// (--state), the offsets found there, the accelerometer's calibration.
struct AttitudeSettings {
    std::string StateDir;
    std::optional<GyroBias> Bias;
    std::optional<AccelCalibration> Calibration;
};

void Configure(CorrectedAttitude& c, AttitudeSettings s);

// The attitude while none is known.
inline constexpr filter::Quaternion UnknownAttitude{.W = std::numeric_limits<double>::quiet_NaN(),
                                                    .X = std::numeric_limits<double>::quiet_NaN(),
                                                    .Y = std::numeric_limits<double>::quiet_NaN(),
                                                    .Z = std::numeric_limits<double>::quiet_NaN()};
[[nodiscard]] filter::Quaternion AttitudeOf(
    const CorrectedAttitude& c);                                   // UnknownAttitude before the first group
[[nodiscard]] filter::Euler AnglesOf(const CorrectedAttitude& c);  // rad; NaN before the first group
[[nodiscard]] Axes BiasNow(const CorrectedAttitude& c);            // rad/s; NaN while none is known

void Take(CorrectedAttitude& c, const Group& g, const Arrival& at);
void EveryPeriod(CorrectedAttitude& c, const PeriodState& p);  // saves what was learned, with --state
void WriteMetrics(MetricsWriter& w, const CorrectedAttitude& c, const Moment& m);
void WriteFields(JsonWriter& w, const CorrectedAttitude& c, const Moment& m);  // "corrected", "still"
void WriteState(JsonWriter& w, const CorrectedAttitude& c, const Moment& m);   // "corrected", "still"
std::span<const Entity> EntitiesOf(const CorrectedAttitude& /*unused*/);

}  // namespace view
