// Vibration severity zones (--machine-class I|II|III|IV): the RMS velocity
// of each axis (vibration.hpp) against ISO 10816-1's zone boundaries for
// the machine's class, zone A (newly commissioned) to D (damage likely).
// The standard measures the velocity from 10 to 1,000 Hz; the view's band
// ends at 0.4 times the group rate (about 400 Hz at 1,000 groups a second),
// so what lies above it is not counted: the zone is a lower bound for a
// machine whose vibration reaches higher. An analysis (analysis.hpp) of the
// live figures: it needs no store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/vibration.hpp"

namespace view {

enum class MachineClass : std::uint8_t { None, I, II, III, IV };

// "I" to "IV"; nullopt for anything else.
[[nodiscard]] std::optional<MachineClass> ParseMachineClass(std::string_view text);
[[nodiscard]] std::string_view ClassName(MachineClass c);  // "" for None

// The boundaries between zones A/B, B/C and C/D of a class, in mm/s RMS.
[[nodiscard]] std::array<double, 3> ZoneEdges(MachineClass c);

// The zone, 1 (A) to 4 (D), of an RMS velocity in m/s; 0 without a class
// or a velocity. A velocity on a boundary is in the zone above it.
[[nodiscard]] int ZoneOf(MachineClass c, double velocity);

struct Zones {
    MachineClass Class = MachineClass::None;
    const Vibration* Of = nullptr;  // the vibration analysis
};

inline void Take(Zones& /*z*/, const Group& /*g*/, const Arrival& /*at*/) {}
// mpu6050_vibration_zone{axis}, 1 to 4 (NaN without a velocity), with a class.
void WriteMetrics(MetricsWriter& w, const Zones& z, const Moment& m);
// "zone":{"class":"II","x":1,"y":..,"z":..} (null without a velocity), with a class.
void WriteFields(JsonWriter& w, const Zones& z, const Moment& m);
// "vibration_zone":{"x":"A",..} (null without a class or a velocity).
void WriteState(JsonWriter& w, const Zones& z, const Moment& m);
std::span<const Entity> EntitiesOf(const Zones* /*unused*/);

}  // namespace view
