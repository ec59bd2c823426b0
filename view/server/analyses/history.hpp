// What the page plots: the groups reduced to buckets of ten (10 ms at 1 kHz),
// each holding the smallest and largest value of every channel, so a single
// group's spike survives any zoom level. The last 6,000 buckets are kept
// (60 s at the monitor's 1,000 groups a second, longer at a lower rate) for
// clients that connect, reconnect or fall behind. An analysis
// (analysis.hpp): /metrics and the MQTT state take the extremes of a
// window from its buckets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "view/server/analyses/analysis.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"

namespace view {

struct Bucket {
    double Time;  // Unix seconds of the bucket's last group
    // Per channel, over the finite values only; NaN when there were none.
    std::array<float, Channels> Min;
    std::array<float, Channels> Max;
    // For statistics over any span of buckets: per channel the number of
    // finite values, their mean and the mean of their squares (NaN when none).
    // Summed in double, kept as float: seven digits of a mean of values
    // printed with three decimals.
    std::array<std::uint8_t, Channels> Count;
    std::array<float, Channels> Mean;
    std::array<float, Channels> MeanSquare;

    // The sensor's health: failed reads per reading among the bucket's groups.
    std::array<std::uint16_t, SensorReadings> Failed;
};

class History {
public:
    static constexpr std::size_t GroupsPerBucket = 10;
    static constexpr std::size_t Capacity = 6000;  // buckets: 60 s at 1,000 groups a second
    static constexpr double Span = 60;             // s the buckets hold at the monitor's full rate
    static_assert(Capacity * GroupsPerBucket == static_cast<std::size_t>(Span * 1000));

    // The fuzz target makes a small one.
    explicit History(std::size_t capacity = Capacity)
        : size(capacity),
          buckets(std::make_unique<Bucket[]>(capacity)) {}  // NOLINT(modernize-avoid-c-arrays)

    // Adds a group that arrived at time (Unix seconds), with the reads that
    // failed in it.
    void Add(const Group& g, double time, FailureMask failed = 0);

    // Closes a bucket that holds fewer than ten groups (the input ended).
    void Flush();

    // Buckets are numbered from 0; [Oldest(), Next()) are kept.
    [[nodiscard]] std::uint64_t Next() const noexcept { return closed; }
    [[nodiscard]] std::uint64_t Oldest() const noexcept { return closed > size ? closed - size : 0; }
    [[nodiscard]] const Bucket& At(std::uint64_t index) const { return buckets[index % size]; }
    // The bucket being filled, its extremes so far (infinite where a
    // channel has no finite value yet); none when it is empty.
    [[nodiscard]] const Bucket* Open() const noexcept { return inOpen > 0 ? &open : nullptr; }

private:
    std::size_t size;
    // Zeroed when made, like the recent rows: taken at start.
    std::unique_ptr<Bucket[]> buckets;  // NOLINT(modernize-avoid-c-arrays): a size known at run time
    Bucket open{};
    std::array<double, Channels> openSum{};
    std::array<double, Channels> openSumSquares{};
    std::size_t inOpen = 0;
    std::uint64_t closed = 0;
};

// Per channel, the smallest and largest value of the buckets kept whose
// time is at or after from (Unix seconds), the one being filled included,
// so that the window holds the latest value; NaN for a channel with none.
struct Extremes {
    std::array<double, Channels> Min;
    std::array<double, Channels> Max;
};
Extremes ExtremesSince(const History& history, double from);

inline void Take(History& h, const Group& g, const Arrival& at) { h.Add(g, at.Unix, at.Failed); }
inline void Finish(History& h) { h.Flush(); }
// Each reading's smallest and largest value over the moment's window, at
// full rate: the same whoever scrapes, however often.
void WriteMetrics(MetricsWriter& w, const History& h, const Moment& m);
// The window's extremes: the largest magnitude of the acceleration and the
// rate along any axis (what a shake or a knock reached), each channel's
// minimum and maximum, and the window's length.
void WriteState(JsonWriter& w, const History& h, const Moment& m);
std::span<const Entity> EntitiesOf(const History& /*unused*/);

}  // namespace view
