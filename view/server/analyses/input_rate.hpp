// The input rate: complete groups a second over the last second, from the
// count of groups at every period. An analysis (analysis.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "view/server/analyses/analysis.hpp"

namespace view {

struct InputRate {
    static constexpr double Window = 1;             // s over which the rate is measured
    static constexpr std::size_t RateSamples = 64;  // (time, groups) at every period
    std::uint64_t Groups = 0;
    std::array<std::pair<double, std::uint64_t>, RateSamples> Samples{};
    std::size_t Next = 0;
};

// Groups a second at monotonic time now, over the last Window seconds (over
// what there is in the first); 0 until a tenth of a second has passed.
[[nodiscard]] double RateAt(const InputRate& r, double now);

inline void Take(InputRate& r, const Group& /*g*/, const Arrival& /*at*/) { ++r.Groups; }
void EveryPeriod(InputRate& r, const PeriodState& p);
void WriteMetrics(MetricsWriter& w, const InputRate& r, const Moment& m);
void WriteFields(JsonWriter& w, const InputRate& r, const Moment& m);  // "rate"
void WriteState(JsonWriter& w, const InputRate& r, const Moment& m);   // "input_rate"
std::span<const Entity> EntitiesOf(const InputRate& /*unused*/);

}  // namespace view
