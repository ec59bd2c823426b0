/*
 * Learns what is normal for a machine as the median of each figure over its earliest running
 * intervals, and reports the latest interval's velocity as a ratio to it. The learning functions
 * work only on the rows they are given and keep no state. The reporting functions read the learned
 * figures from the trend store through atomics, and each gets its numbers from RatioOf, so
 * metrics, live stream and state agree. NaN stands for a ratio that cannot be formed.
 */
#include "view/server/analyses/baseline.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace view {

namespace {

constexpr Family RatioFamily{"mpu6050_vibration_baseline_ratio", Gauge,
                             "The last trend interval's RMS velocity over the baseline's (NaN without one)"};

constexpr std::array<std::string_view, VibrationAxes> Labels{R"({axis="x"})", R"({axis="y"})",
                                                             R"({axis="z"})"};
// In the order of the velocity columns from TrendVelocity on. The templates in RatioEntities read
// these keys, so change both together.
constexpr std::array<std::string_view, VibrationAxes> AxisKeys{"x", "y", "z"};

constexpr std::array<Entity, 3> RatioEntities{{
    {"sensor", "vibration_baseline_ratio_x", "Vibration over baseline X", "{{ value_json.baseline_ratio.x }}",
     "", "", "measurement", false},
    {"sensor", "vibration_baseline_ratio_y", "Vibration over baseline Y", "{{ value_json.baseline_ratio.y }}",
     "", "", "measurement", false},
    {"sensor", "vibration_baseline_ratio_z", "Vibration over baseline Z", "{{ value_json.baseline_ratio.z }}",
     "", "", "measurement", false},
}};

// Reorders the values it is given. For {4, 1, 3, 2} half is 2: nth_element puts 3 there with
// nothing larger before it, the maximum of the front part is 2, and the median is 2.5.
double median(std::vector<double>& values) {
    if (values.empty()) {
        return TrendRow::None;
    }
    const std::size_t half = values.size() / 2;
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(half));
    const double upper = values[half];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
    return (lower + upper) / 2;
}

// Three decimals: 1.23456 becomes 1.235, and NaN stays NaN.
float rounded(double ratio) { return static_cast<float>(std::round(ratio * 1000) / 1000); }

}  // namespace

// One hour at 60 s gives 60 intervals; 0.1 hour gives 6, which is raised to BaselineMinIntervals,
// since LearnBaseline returns nothing for fewer. An interval below 1 s counts as 1 s, which avoids
// a division by zero.
std::size_t BaselineWanted(const BaselineSettings& s) {
    const double n = std::round(s.Hours * 3600 / static_cast<double>(std::max<std::int64_t>(s.Interval, 1)));
    return std::max(static_cast<std::size_t>(n), BaselineMinIntervals);
}

bool IsRunning(const TrendRow& row, double idleBelow) {
    if (std::isnan(idleBelow)) {
        return true;
    }
    // fmax passes over NaN, so one measured axis is enough. With none, top stays NaN and the
    // comparison below is false.
    double top = TrendRow::None;
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        top = std::fmax(top, row[TrendVelocity + a]);
    }
    return top > idleBelow;
}

std::optional<BaselineFigures> LearnBaseline(std::span<const TrendRow> running, std::size_t wanted) {
    // The earliest rows are taken, so once `wanted` of them are in, later ones no longer move the
    // baseline.
    const std::span<const TrendRow> rows = running.first(std::min(running.size(), wanted));
    if (rows.size() < BaselineMinIntervals) {
        return std::nullopt;
    }
    BaselineFigures b{
        .Median = {}, .Intervals = rows.size(), .First = rows.front().Time, .Last = rows.back().Time};
    std::vector<double> values;
    values.reserve(rows.size());
    for (std::size_t c = 0; c < TrendColumnCount; ++c) {
        values.clear();
        // Other kinds of column leave the list empty, and median() turns that into NaN.
        if (TrendColumns[c].Kind == TrendKind::Figure) {
            for (const TrendRow& r : rows) {
                // NaN has no place in an ordering and would upset nth_element. A column's median
                // may thus rest on fewer values than Intervals says.
                if (!std::isnan(r[c])) {
                    values.push_back(r[c]);
                }
            }
        }
        b.Median[c] = median(values);
    }
    return b;
}

double RatioOf(const BaselineRatio& b, std::size_t axis) {
    if (b.Of == nullptr || b.Of->Store == nullptr || !b.Of->Last) {
        return TrendRow::None;
    }
    // Atomic because the store's thread does the learning. Relaxed order is enough for a figure
    // used by itself, but it does not tie separate loads to the same moment.
    const double normal = b.Of->Store->Figures.Velocity[axis].load(std::memory_order_relaxed);
    // The comparison is false for zero and for NaN, so neither is divided by. A velocity of 0.003
    // over a normal of 0.002 gives 1.5.
    return normal > 0 ? (*b.Of->Last)[TrendVelocity + axis] / normal : TrendRow::None;
}

void WriteMetrics(MetricsWriter& w, const BaselineRatio& b, const Moment& /*m*/) {
    // Without a store the family is left out altogether; with one but no baseline yet, its samples
    // are NaN.
    if (b.Of == nullptr || b.Of->Store == nullptr) {
        return;
    }
    Announce(w, RatioFamily);
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        Sample(w, RatioFamily, Labels[a], RatioOf(b, a));
    }
}

void WriteFields(JsonWriter& w, const BaselineRatio& b, const Moment& /*m*/) {
    if (b.Of == nullptr || b.Of->Store == nullptr) {
        return;
    }
    const TrendFigures& f = b.Of->Store->Figures;
    Key(w, "baseline");
    w.Out += '{';
    Key(w, "ratio");
    w.Out += '[';
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        w.Out += a > 0 ? "," : "";
        Num(w, rounded(RatioOf(b, a)));
    }
    w.Out += ']';
    Key(w, "learned");
    Num(w, static_cast<double>(f.Learned.load(std::memory_order_relaxed)));
    Key(w, "complete");
    Truth(w, f.Complete.load(std::memory_order_relaxed));
    w.Out += '}';
}

// Unlike WriteFields this has no check for the store: the object is written in any case, with NaN
// handed on for each axis that has no ratio.
void WriteState(JsonWriter& w, const BaselineRatio& b, const Moment& /*m*/) {
    Key(w, "baseline_ratio");
    w.Out += '{';
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        Key(w, AxisKeys[a]);
        Num(w, rounded(RatioOf(b, a)));
    }
    w.Out += '}';
}

std::span<const Entity> EntitiesOf(const BaselineRatio* /*unused*/) { return RatioEntities; }

}  // namespace view
