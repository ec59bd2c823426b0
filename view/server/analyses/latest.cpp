/*
 * Copies one group's channel texts into a single buffer with a table of offsets, and reads them
 * back by channel as views or as parsed numbers. Set replaces the buffer, the offsets and the tick
 * together, and the writers only read them. A tick of 0 stands for no group yet, and both writers
 * then give NaN without parsing a text. Metrics are scaled to the exported unit, while the state
 * keeps the printed one.
 */
#include "view/server/analyses/latest.hpp"

#include <array>
#include <limits>
#include <string>

#include "view/server/input/readings.hpp"

namespace view {

// The texts kept as one piece with a comma after each.
void Latest::Set(const Group& g) {
    *PutJoined(text.data(), g) = ',';
    // Each text takes its length and one for its comma, so texts of 5 and 4 characters start at 0
    // and 6 and the next at 11. The offsets must match the layout PutJoined wrote.
    std::size_t at = 0;
    for (std::size_t c = 0; c < Channels; ++c) {
        start[c] = static_cast<std::uint16_t>(at);
        at += g.Texts[c].size() + 1;
    }
    start[Channels] = static_cast<std::uint16_t>(at);
    tick = g.Tick;
}

std::string_view Latest::Text(std::size_t channel) const {
    // After Set even an empty text takes one place for its comma, so equal offsets mean that Set
    // has not run. Without this test the length below would be -1, a huge size_t.
    if (start[channel + 1] == start[channel]) {
        return {};  // before the first group
    }
    // The view points into the buffer, so the next Set changes what it shows.
    return {text.data() + start[channel], static_cast<std::size_t>(start[channel + 1] - start[channel] - 1)};
}

void WriteMetrics(MetricsWriter& w, const Latest& l, const Moment& /*m*/) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Reading& r : Readings) {
        const std::string name = std::string(r.Name) + "_" + std::string(r.Unit);
        const std::string help = std::string(r.What) + ", the latest value (" + std::string(r.Unit) + ")";
        const Family f{.Name = name, .Type = Gauge, .Help = help};
        Announce(w, f);
        for (std::size_t k = 0; k < r.Count; ++k) {
            Sample(w, f, r.Labels[k], l.Tick() == 0 ? nan : ParsedText(l.Text(r.First + k)) * r.Scale);
        }
    }
}

void WriteState(JsonWriter& w, const Latest& l, const Moment& /*m*/) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t c = 0; c < Channels; ++c) {
        Key(w, StateKeys[c]);
        Num(w, l.Tick() == 0 ? nan : ParsedText(l.Text(c)));
    }
}

namespace {

// The value_json names have to agree with the keys WriteState takes from StateKeys.
constexpr std::array<Entity, Channels> LatestEntities{{
    {"sensor", "temperature", "Temperature", "{{ value_json.temperature }}", "°C", "temperature",
     "measurement", false},
    {"sensor", "accel_x", "Acceleration X", "{{ value_json.accel_x }}", "m/s²", "", "measurement", false},
    {"sensor", "accel_y", "Acceleration Y", "{{ value_json.accel_y }}", "m/s²", "", "measurement", false},
    {"sensor", "accel_z", "Acceleration Z", "{{ value_json.accel_z }}", "m/s²", "", "measurement", false},
    {"sensor", "rate_x", "Rate X", "{{ value_json.rate_x }}", "rad/s", "", "measurement", false},
    {"sensor", "rate_y", "Rate Y", "{{ value_json.rate_y }}", "rad/s", "", "measurement", false},
    {"sensor", "rate_z", "Rate Z", "{{ value_json.rate_z }}", "rad/s", "", "measurement", false},
    {"sensor", "roll", "Roll", "{{ value_json.roll }}", "°", "", "measurement", false},
    {"sensor", "pitch", "Pitch", "{{ value_json.pitch }}", "°", "", "measurement", false},
    {"sensor", "yaw", "Yaw", "{{ value_json.yaw }}", "°", "", "measurement", false},
}};

}  // namespace

std::span<const Entity> EntitiesOf(const Latest& /*unused*/) { return LatestEntities; }

}  // namespace view
