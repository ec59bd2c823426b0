// The sensor's health as the monitor's lines show it. The monitor reports
// its failures only by rule: a failed read prints zeros for that line in that
// tick, a sensor that lost power falls asleep and every value freezes, a slow
// or failing bus lowers the group rate. The judgement reads those signs group
// by group and, from them and the time, tells one state with a reason.
//
// Read failures, by the monitor's rule:
// - rate: the three values are exactly 0.000 (positive zero: "-0.000" is a
//   small negative rate rounded, a value the sensor measured);
// - acceleration: the three values are exactly 0.000 and the attitude line
//   repeats the previous group's (the filter does not move without an
//   acceleration reading);
// - temperature: exactly 0.00 °C, counted as a failure only when the last
//   temperature read before it was at least 0.5 °C away from 0 (or there is
//   none yet). The die temperature cannot move half a degree in a tick, so a
//   jump to exactly 0.00 is the failed read's zero; a sensor that is really
//   near 0 °C reads 0.00 now and then, and those are not counted. The price:
//   a failed temperature read is missed while the sensor sits within half a
//   degree of 0 °C.
//
// Per group the judgement makes a few comparisons and writes a few counters:
// it allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "view/server/input/groups.hpp"

namespace view {

enum class SensorState : std::uint8_t { Ok, Degraded, Failing, Frozen, Stalled, Ended };
inline constexpr std::size_t SensorStates = 6;

// The state's name as the page and /metrics show it: "ok", "degraded", ...
std::string_view StateName(SensorState state);

// The readings whose reads can fail, in the monitor's order.
enum class SensorReading : std::uint8_t { Temperature, Acceleration, Rate };
inline constexpr std::size_t SensorReadings = 3;
std::string_view ReadingName(SensorReading reading);  // "temperature", "acceleration", "rate"

// A bit per reading (1 << SensorReading) that failed in one group.
using FailureMask = std::uint8_t;

using FailureCounts = std::array<std::uint64_t, SensorReadings>;

// The thresholds of the judgement, in one place.
struct HealthLimits {
    static constexpr double FrozenAfter = 0.5;   // s with every reading unchanged
    static constexpr double StalledAfter = 1;    // s without a complete group
    static constexpr double RecentWindow = 10;   // s: a failure in it makes the state degraded
    static constexpr double FailingWindow = 2;   // s over which "most reads failing" is judged
    static constexpr double SlowWindow = 5;      // s over which the group rate is judged
    static constexpr double SlowRate = 100;      // groups a second below which the input is slow
    static constexpr double MinuteWindow = 60;   // s: the failures the page counts "last minute"
    static constexpr double TempNearZero = 0.5;  // °C: a 0.00 reading after one this close is a reading
};

// The judgement at one moment.
struct Judgement {
    SensorState State = SensorState::Ok;
    std::string_view Reason;     // a short sentence, static text
    FailureCounts Total{};       // failed reads per reading since the start
    FailureCounts LastMinute{};  // ... over the last 60 s
    double Unchanged = 0;        // s since the readings last changed; NaN before the first group
    bool Frozen = false;         // the readings unchanged for FrozenAfter while groups come
    bool Stalled = false;        // no complete group for StalledAfter while the input is open
    bool Slow = false;           // fewer than SlowRate groups a second over SlowWindow
};

// The judgement's memory: fed every complete group and the end of the
// input, asked for the state at any time. Times are monotonic seconds.
class Health {
public:
    // start: when the input was opened (the stall is measured from it until
    // the first group).
    explicit Health(double start = 0) : lastGroup(start) {}

    // The input opened at time now: a stall is measured from then until the
    // first group.
    void Open(double now) { lastGroup = now; }

    // Judges one group that arrived at time now; returns the reads that
    // failed in it.
    FailureMask Feed(const Group& g, double now);

    // The input has ended.
    void End() { ended = true; }

    [[nodiscard]] Judgement At(double now) const;

private:
    // Per second of arrival: the groups and each reading's failures, for
    // the recent windows (a ring of the last MinuteWindow seconds).
    struct Second {
        std::int64_t At = -1;  // the whole second (floor of the time), -1 unused
        std::uint32_t Groups = 0;
        std::array<std::uint32_t, SensorReadings> Failed{};
    };
    static constexpr std::size_t Seconds = 61;

    Second& second(double now);

    double lastGroup;
    double lastChange = 0;
    double firstGroup = 0;
    bool any = false;  // a group came
    bool ended = false;
    FailureMask lastMask = 0;
    std::array<std::uint64_t, 7> previous{};  // bits of temperature, acceleration and rate
    std::array<std::uint64_t, 3> attitude{};  // bits of the previous attitude
    double lastTemp = 0;                      // the last temperature that was read
    bool haveTemp = false;
    FailureCounts total{};
    std::array<Second, Seconds> ring{};
};

}  // namespace view
