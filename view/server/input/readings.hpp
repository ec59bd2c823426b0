// The monitor's readings as the outputs name them: per channel its key in
// the MQTT state, and per reading (temperature, acceleration, rate,
// attitude) its /metrics family, the channels it spans and the factor from
// the printed unit to the exported one.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>

#include "view/server/input/parse.hpp"

namespace view {

// The MQTT state's keys, channel by channel (parse.hpp's order).
inline constexpr std::array<std::string_view, Channels> StateKeys{
    "temperature", "accel_x", "accel_y", "accel_z", "rate_x", "rate_y", "rate_z", "roll", "pitch", "yaw"};

inline constexpr double RadiansPerDegree = 0.017453292519943295;

struct Reading {
    std::string_view Name;  // the family's name without the unit
    std::string_view Unit;
    std::string_view What;
    std::size_t First;  // channels [First, First + Count)
    std::array<std::string_view, 3> Labels;
    std::size_t Count;
    double Scale;  // from the printed unit to the exported one
};

inline constexpr std::array<Reading, 4> Readings{{
    {"mpu6050_temperature", "celsius", "Die temperature of the sensor", 0, {""}, 1, 1},
    {"mpu6050_acceleration",
     "meters_per_second_squared",
     "Acceleration along the sensor's axes, gravity included",
     1,
     {R"({axis="x"})", R"({axis="y"})", R"({axis="z"})"},
     3,
     1},
    {"mpu6050_angular_velocity",
     "radians_per_second",
     "Angular rate about the sensor's axes",
     4,
     {R"({axis="x"})", R"({axis="y"})", R"({axis="z"})"},
     3,
     1},
    {"mpu6050_attitude",
     "radians",
     "Estimated roll, pitch and yaw (rotation order yaw, pitch, roll), printed by the monitor in degrees and "
     "converted to radians",
     7,
     {R"({angle="roll"})", R"({angle="pitch"})", R"({angle="yaw"})"},
     3,
     RadiansPerDegree},
}};

// A value as the monitor printed it; NaN for a text that is no number (nan
// and inf read as themselves).
inline double ParsedText(std::string_view text) {
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace view
