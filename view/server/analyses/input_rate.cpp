/*
 * Derives the rate from how far the running group count has grown since an earlier sample.
 * EveryPeriod stores the time and count in a ring, and RateAt picks its base from there by time,
 * so the order of the slots does not matter. The metrics, fields and state all call RateAt, the
 * last two rounding to one decimal.
 */
#include "view/server/analyses/input_rate.hpp"

#include <cmath>

namespace view {

namespace {

constexpr Family RateFamily{"mpu6050_view_input_rate_groups_per_second", Gauge,
                            "Groups read per second over the last second"};

constexpr std::array<Entity, 1> RateEntities{{
    {"sensor", "input_rate", "Input rate", "{{ value_json.input_rate }}", "Hz", "frequency", "measurement",
     true},
}};

double rounded(double rate) { return std::round(rate * 10) / 10; }

}  // namespace

double RateAt(const InputRate& r, double now) {
    // Groups since the newest sample at least Window old (or, in the first
    // second, since the oldest sample).
    const std::pair<double, std::uint64_t>* base = nullptr;
    const std::pair<double, std::uint64_t>* oldest = nullptr;
    for (const auto& sample : r.Samples) {
        // A time of 0 marks a slot not yet filled.
        if (sample.first <= 0) {
            continue;
        }
        // At now = 10.0 with samples at 8.9, 9.0 and 9.5, the base is 9.0.
        if (sample.first <= now - InputRate::Window && (base == nullptr || sample.first > base->first)) {
            base = &sample;
        }
        if (oldest == nullptr || sample.first < oldest->first) {
            oldest = &sample;
        }
    }
    base = base != nullptr ? base : oldest;
    // Also avoids dividing by zero or by a span too short to give a steady figure.
    if (base == nullptr || now - base->first <= 0.1) {
        return 0;
    }
    // The live count includes groups that arrived after the last sample: 6,000 now against 5,000
    // one second ago gives 1,000.
    return static_cast<double>(r.Groups - base->second) / (now - base->first);
}

void EveryPeriod(InputRate& r, const PeriodState& p) {
    // Once the ring is full this overwrites the oldest sample.
    r.Samples[r.Next] = {p.Now, r.Groups};
    r.Next = (r.Next + 1) % InputRate::RateSamples;
}

void WriteMetrics(MetricsWriter& w, const InputRate& r, const Moment& m) {
    Single(w, RateFamily, RateAt(r, m.Now));
}

void WriteFields(JsonWriter& w, const InputRate& r, const Moment& m) {
    Key(w, "rate");
    Num(w, rounded(RateAt(r, m.Now)));
}

void WriteState(JsonWriter& w, const InputRate& r, const Moment& m) {
    Key(w, "input_rate");
    Num(w, rounded(RateAt(r, m.Now)));
}

std::span<const Entity> EntitiesOf(const InputRate& /*unused*/) { return RateEntities; }

}  // namespace view
