/*
 * Turns the velocity of each axis into a zone number and writes it in three forms: a metric, a
 * member with the class and numbers, and a state member with letters. The writers take their zones
 * from zonesNow, which asks the vibration analysis for its figures at that moment and keeps
 * nothing between calls. Zone 0 stands for no zone throughout and is written as NaN or null, never
 * as a number.
 */
#include "view/server/analyses/zones.hpp"

#include <cmath>
#include <limits>

namespace view {

namespace {

constexpr Family ZoneFamily{
    "mpu6050_vibration_zone", Gauge,
    "ISO 10816-1 zone (1 to 4: A to D) of the velocity for --machine-class, on a band "
    "narrower than the standard's 10 to 1000 Hz"};

constexpr std::array<std::string_view, VibrationAxes> Labels{R"({axis="x"})", R"({axis="y"})",
                                                             R"({axis="z"})"};
constexpr std::array<std::string_view, VibrationAxes> AxisKeys{"x", "y", "z"};
// Indexed by the zone number, so the empty entry 0 only fills the place of "no zone".
constexpr std::array<std::string_view, 5> Letters{"", "A", "B", "C", "D"};
// Indexed by the value of MachineClass, as are the rows of Edges: a class added to the enum needs
// an entry in both.
constexpr std::array<std::string_view, 5> ClassNames{"", "I", "II", "III", "IV"};

// ISO 10816-1's boundaries, mm/s RMS, by class.
constexpr std::array<std::array<double, 3>, 5> Edges{{
    {0, 0, 0},
    {0.71, 1.8, 4.5},
    {1.12, 2.8, 7.1},
    {1.8, 4.5, 11.2},
    {2.8, 7.1, 18},
}};

constexpr std::array<Entity, 3> ZoneEntities{{
    {"sensor", "vibration_zone_x", "Vibration zone X", "{{ value_json.vibration_zone.x }}", "", "", "",
     false},
    {"sensor", "vibration_zone_y", "Vibration zone Y", "{{ value_json.vibration_zone.y }}", "", "", "",
     false},
    {"sensor", "vibration_zone_z", "Vibration zone Z", "{{ value_json.vibration_zone.z }}", "", "", "",
     false},
}};

// The zones start at 0 and stay there without a class or an analysis, so callers need no check of
// their own.
std::array<int, VibrationAxes> zonesNow(const Zones& z, double now) {
    std::array<int, VibrationAxes> zones{};
    if (z.Class == MachineClass::None || z.Of == nullptr) {
        return zones;
    }
    const VibrationSummary sum = z.Of->At(now);
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        zones[a] = ZoneOf(z.Class, sum.Axes[a].Velocity);
    }
    return zones;
}

}  // namespace

std::optional<MachineClass> ParseMachineClass(std::string_view text) {
    // Starts at 1, past the empty name of None: an empty text is thus refused rather than read as
    // None. The match is exact, so "ii" is refused too.
    for (std::size_t c = 1; c < ClassNames.size(); ++c) {
        if (text == ClassNames[c]) {
            return static_cast<MachineClass>(c);
        }
    }
    return std::nullopt;
}

std::string_view ClassName(MachineClass c) { return ClassNames[static_cast<std::size_t>(c)]; }

std::array<double, 3> ZoneEdges(MachineClass c) { return Edges[static_cast<std::size_t>(c)]; }

int ZoneOf(MachineClass c, double velocity) {
    if (c == MachineClass::None || !std::isfinite(velocity)) {
        return 0;
    }
    const double mm = velocity * 1000;
    // Starts in zone A and goes up one for each boundary reached. For class II, 0.003 m/s is 3
    // mm/s: it reaches 1.12 and 2.8 but not 7.1, which gives 3, zone C.
    int zone = 1;
    for (const double edge : ZoneEdges(c)) {
        zone += mm >= edge ? 1 : 0;
    }
    return zone;
}

void WriteMetrics(MetricsWriter& w, const Zones& z, const Moment& m) {
    if (z.Class == MachineClass::None) {
        return;
    }
    const auto zones = zonesNow(z, m.Now);
    Announce(w, ZoneFamily);
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        Sample(w, ZoneFamily, Labels[a],
               zones[a] > 0 ? static_cast<double>(zones[a]) : std::numeric_limits<double>::quiet_NaN());
    }
}

void WriteFields(JsonWriter& w, const Zones& z, const Moment& m) {
    if (z.Class == MachineClass::None) {
        return;
    }
    const auto zones = zonesNow(z, m.Now);
    Key(w, "zone");
    w.Out += '{';
    Key(w, "class");
    Text(w, ClassName(z.Class));
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        Key(w, AxisKeys[a]);
        Num(w, zones[a] > 0 ? static_cast<double>(zones[a]) : std::numeric_limits<double>::quiet_NaN());
    }
    w.Out += '}';
}

// Unlike the two writers above, this one writes its member without a class too, with null for each
// axis, so the paths the entities' templates read are there either way.
void WriteState(JsonWriter& w, const Zones& z, const Moment& m) {
    const auto zones = zonesNow(z, m.Now);
    Key(w, "vibration_zone");
    w.Out += '{';
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        Key(w, AxisKeys[a]);
        if (zones[a] > 0) {
            Text(w, Letters[static_cast<std::size_t>(zones[a])]);
        } else {
            w.Out += "null";
        }
    }
    w.Out += '}';
}

std::span<const Entity> EntitiesOf(const Zones* /*unused*/) { return ZoneEntities; }

}  // namespace view
