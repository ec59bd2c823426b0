// The six positions of the accelerometer's calibration: the sensor held
// still with each axis in turn pointing up and then down (+x, −x, +y, −y,
// +z, −z up), in any order. A position is taken by itself, with no key to
// press, once the sensor has lain still in it for PositionLimits::Hold
// (still.hpp judges the stillness on quarter-second block means); what is
// kept of it are the block means of the detector's last 2 s, which the fit
// (accel_calibration.hpp) makes 1 g long.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "view/server/analyses/still.hpp"

namespace view {

inline constexpr std::size_t PositionCount = 6;

// "+x up", "-x up", "+y up", "-y up", "+z up", "-z up": position 2a is axis
// a up, 2a + 1 axis a down.
std::string_view PositionName(std::size_t position);

struct PositionLimits {
    static constexpr double Hold = 3;       // s still before a position is taken
    static constexpr double UpWithin = 25;  // degrees from the vertical an axis may lean and count as up
};

enum class Happened : std::uint8_t {
    Nothing,
    Taken,        // a position taken
    TakenBefore,  // still in a position taken already
    NoAxisUp,     // still, but no axis within UpWithin of the vertical
};

// What one reading brought; each still stay brings one piece of news at
// most, when it has lasted Hold.
struct PositionNews {
    Happened What = Happened::Nothing;
    std::size_t Position = 0;  // the position nearest to how the sensor lies
    double Lean = 0;           // degrees of its axis from the vertical
};

struct SixPositions {
    StillDetector Still;
    std::uint64_t StillCloses = 0;  // blocks closed in a row with the sensor still
    std::array<bool, PositionCount> Taken{};
    std::array<std::array<Axes, StillLimits::Blocks>, PositionCount> Means{};  // m/s², of those taken
    std::array<double, PositionCount> Temperature{};                           // °C, of those taken
    std::size_t Count = 0;                                                     // positions taken
};

// One group's rate (rad/s), acceleration (m/s²) and temperature (°C) at
// monotonic time t.
PositionNews TakeReading(SixPositions& s, const Axes& rate, const Axes& accel, double temperature, double t);

[[nodiscard]] inline bool Complete(const SixPositions& s) { return s.Count == PositionCount; }

// Every block mean of the positions taken, for the fit.
[[nodiscard]] std::vector<Axes> TakenMeans(const SixPositions& s);

// The mean die temperature of the positions taken.
[[nodiscard]] double MeanTemperature(const SixPositions& s);

// The positions not taken yet, "-x up, +y up, ...".
[[nodiscard]] std::string Missing(const SixPositions& s);

// The news in words for the user, one line without its line feed.
[[nodiscard]] std::string Told(const PositionNews& news, const SixPositions& s);

}  // namespace view
