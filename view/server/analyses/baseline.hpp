// The machine's normal, learned from the trend store (trends.hpp): the
// median of each figure over the first --baseline-hours of intervals in
// which the machine runs (its velocity, on any axis, above --idle-below;
// every interval when that is not given), made once at least
// BaselineMinIntervals of them are in and again with each further one
// until the hours are full. Learned on the store's thread (trend_writer.hpp)
// and kept in the store; the analysis here (analysis.hpp) sets the last
// interval's velocity against it: the ratio per axis, in /metrics, the MQTT
// state and the live stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/trend_row.hpp"
#include "view/server/analyses/trends.hpp"

namespace view {

inline constexpr std::size_t BaselineMinIntervals = 30;

struct BaselineSettings {
    double Hours = TrendLimits::DefaultBaselineHours;
    double IdleBelow = TrendRow::None;  // m/s; NaN: the machine always runs
    std::int64_t Interval = static_cast<std::int64_t>(TrendLimits::DefaultInterval);  // s
};

// The running intervals the baseline is made of at most: its hours of them.
[[nodiscard]] std::size_t BaselineWanted(const BaselineSettings& s);

// Whether the machine ran in the interval: its largest velocity is above
// idleBelow (always, when idleBelow is NaN; never, when it has no velocity).
[[nodiscard]] bool IsRunning(const TrendRow& row, double idleBelow);

struct BaselineFigures {
    std::array<double, TrendColumnCount> Median{};  // NaN for the counts and the figures never measured
    std::size_t Intervals = 0;
    std::int64_t First = 0;  // the first and last interval's start
    std::int64_t Last = 0;
};

// The medians of running intervals (in time order, the first `wanted` taken):
// nothing while fewer than BaselineMinIntervals.
[[nodiscard]] std::optional<BaselineFigures> LearnBaseline(std::span<const TrendRow> running,
                                                           std::size_t wanted);

struct BaselineRatio {
    const Trends* Of = nullptr;  // the trends, whose store holds the baseline
};

// The last interval's velocity over the baseline's, per axis: NaN until
// there are both.
[[nodiscard]] double RatioOf(const BaselineRatio& b, std::size_t axis);

inline void Take(BaselineRatio& /*b*/, const Group& /*g*/, const Arrival& /*at*/) {}
// mpu6050_vibration_baseline_ratio{axis}, with --trends.
void WriteMetrics(MetricsWriter& w, const BaselineRatio& b, const Moment& m);
// "baseline":{"ratio":[x,y,z],"learned":intervals,"complete":..}, with --trends.
void WriteFields(JsonWriter& w, const BaselineRatio& b, const Moment& m);
// "baseline_ratio":{"x":..,"y":..,"z":..}
void WriteState(JsonWriter& w, const BaselineRatio& b, const Moment& m);
std::span<const Entity> EntitiesOf(const BaselineRatio* /*unused*/);

}  // namespace view
