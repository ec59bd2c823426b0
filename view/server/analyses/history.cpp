/*
 * Reduces groups to buckets in a ring and answers window queries from them. Add gathers into the
 * open bucket, Flush finishes it and copies it to the ring, and ExtremesSince folds the open
 * bucket and the recent closed ones into a minimum and maximum per channel. The metrics and the
 * state both go through ExtremesSince with the same window, which ends at the input's time. A
 * channel without finite values comes out as NaN.
 */
#include "view/server/analyses/history.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "view/server/input/readings.hpp"

namespace view {

void History::Add(const Group& g, double time, FailureMask failed) {
    // The infinities let the first finite value replace both extremes. If none comes, Min stays
    // above Max, which Flush and ExtremesSince use as the sign of an empty channel.
    if (inOpen == 0) {
        open.Min.fill(std::numeric_limits<float>::infinity());
        open.Max.fill(-std::numeric_limits<float>::infinity());
        open.Count.fill(0);
        openSum.fill(0);
        openSumSquares.fill(0);
    }
    for (std::size_t c = 0; c < Channels; ++c) {
        const double v = g.Values[c];
        // One NaN let into the sums would spoil the mean of the whole bucket.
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
    // Overwritten by each group, so a closed bucket carries the time of its last one.
    open.Time = time;

    if (inOpen == 0) {
        open.Failed.fill(0);
    }
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        // Bit r of the mask adds 0 or 1 to reading r: a mask of binary 101 counts a failure for
        // readings 0 and 2.
        open.Failed[r] = static_cast<std::uint16_t>(open.Failed[r] + ((failed >> r) & 1U));
    }
    if (++inOpen == GroupsPerBucket) {
        Flush();
    }
}

void History::Flush() {
    // Keeps an input that ends exactly on a full bucket from adding an empty one.
    if (inOpen == 0) {
        return;
    }
    for (std::size_t c = 0; c < Channels; ++c) {
        if (open.Min[c] > open.Max[c]) {  // no finite value
            open.Min[c] = open.Max[c] = std::numeric_limits<float>::quiet_NaN();
        }
        // Finite values, not groups: ten groups with two NaN in a channel are divided by 8.
        const double n = open.Count[c];
        open.Mean[c] = n > 0 ? static_cast<float>(openSum[c] / n) : std::numeric_limits<float>::quiet_NaN();
        open.MeanSquare[c] =
            n > 0 ? static_cast<float>(openSumSquares[c] / n) : std::numeric_limits<float>::quiet_NaN();
    }
    // Bucket 6000 of a ring of 6000 lands in slot 0 over bucket 0, just as Oldest() moves to 1.
    // The capacity must not be zero.
    buckets[closed % size] = open;
    ++closed;
    // The open bucket keeps its old contents until the next Add resets it, which is why Open()
    // goes by inOpen.
    inOpen = 0;
}

Extremes ExtremesSince(const History& history, double from) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Extremes e{};
    e.Min.fill(nan);
    e.Max.fill(nan);
    const auto fold = [&e](const Bucket& b) {
        for (std::size_t c = 0; c < Channels; ++c) {
            if (b.Min[c] <= b.Max[c]) {  // a finite value in it (NaN, or ±inf in the open one, if none)
                // The first value is copied, since std::min with a NaN as its first argument would
                // return the NaN.
                e.Min[c] = std::isnan(e.Min[c]) ? b.Min[c] : std::min<double>(e.Min[c], b.Min[c]);
                e.Max[c] = std::isnan(e.Max[c]) ? b.Max[c] : std::max<double>(e.Max[c], b.Max[c]);
            }
        }
    };
    if (const Bucket* open = history.Open(); open != nullptr && open->Time >= from) {
        fold(*open);
    }
    // Newest to oldest, with i one ahead of the index so that the unsigned count can stop at 0.
    // Stopping at the first bucket that is too old relies on times that do not run backwards. A
    // bucket straddling from is folded whole, so a few groups slightly older than from may count.
    for (std::uint64_t i = history.Next(); i > history.Oldest(); --i) {
        const Bucket& b = history.At(i - 1);
        if (b.Time < from) {
            break;
        }
        fold(b);
    }
    return e;
}

void WriteMetrics(MetricsWriter& w, const History& h, const Moment& m) {
    const Extremes window = ExtremesSince(h, m.Input.Time - m.Window);
    for (const Reading& r : Readings) {
        for (const auto& [stat, values] : {std::pair{std::string_view("min"), &window.Min},
                                           std::pair{std::string_view("max"), &window.Max}}) {
            const std::string name =
                std::string(r.Name) + "_window_" + std::string(stat) + "_" + std::string(r.Unit);
            const std::string help =
                std::string(r.What) + ", the " + (stat == "min" ? "minimum" : "maximum") + " over the last " +
                std::to_string(static_cast<int>(m.Window)) + " s at full rate (" + std::string(r.Unit) + ")";
            const Family f{.Name = name, .Type = Gauge, .Help = help};
            Announce(w, f);
            for (std::size_t k = 0; k < r.Count; ++k) {
                Sample(w, f, r.Labels[k], static_cast<float>((*values)[r.First + k] * r.Scale));
            }
        }
    }
}

void WriteState(JsonWriter& w, const History& h, const Moment& m) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const Extremes extremes = ExtremesSince(h, m.Input.Time - m.Window);
    const auto& lo = extremes.Min;
    const auto& hi = extremes.Max;
    const auto peak = [&lo, &hi](std::size_t first) {
        double p = nan;
        for (std::size_t c = first; c < first + 3; ++c) {
            if (!std::isnan(lo[c])) {
                // The largest magnitude may lie on either side of zero: a minimum of -12 and a
                // maximum of 9 give 12.
                const double v = std::max(std::fabs(lo[c]), std::fabs(hi[c]));
                p = std::isnan(p) ? v : std::max(p, v);
            }
        }
        return p;
    };
    Key(w, "peak_acceleration");
    // Channels 1 to 3 are the acceleration's axes and 4 to 6 the rate's; the result is NaN if none
    // of the three has a value.
    Num(w, static_cast<float>(peak(1)));
    Key(w, "peak_rate");
    Num(w, static_cast<float>(peak(4)));
    for (const auto& [name, values] :
         {std::pair{std::string_view("min"), &lo}, std::pair{std::string_view("max"), &hi}}) {
        Key(w, name);
        w.Out += '{';
        for (std::size_t c = 0; c < Channels; ++c) {
            Key(w, StateKeys[c]);
            Num(w, static_cast<float>((*values)[c]));
        }
        w.Out += '}';
    }
    Key(w, "window_seconds");
    Num(w, m.Window);
}

namespace {

constexpr std::array<Entity, 2> HistoryEntities{{
    {"sensor", "peak_acceleration", "Peak acceleration", "{{ value_json.peak_acceleration }}", "m/s²", "",
     "measurement", false},
    {"sensor", "peak_rate", "Peak rate", "{{ value_json.peak_rate }}", "rad/s", "", "measurement", false},
}};

}  // namespace

std::span<const Entity> EntitiesOf(const History& /*unused*/) { return HistoryEntities; }

}  // namespace view
