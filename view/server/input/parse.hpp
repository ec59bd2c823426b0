// Reading one line of the monitor's output: which of its four kinds it is
// and the numbers in it (groups.hpp puts the lines together). The input is another
// program's output and is treated as untrusted: anything that is not exactly
// one of the four lines is malformed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace view {

// The ten values of a group, in the monitor's order: temperature (°C),
// acceleration x, y, z (m/s²), rate x, y, z (rad/s), roll, pitch, yaw (°).
inline constexpr std::size_t Channels = 10;

enum class LineKind : std::uint8_t { Temp, Accel, Gyro, Attitude };

// One number as the monitor printed it: the text without its padding, and
// its value (NaN and infinities included).
struct Number {
    std::string_view Text;
    double Value = 0;
};

struct Line {
    LineKind Kind = LineKind::Temp;
    std::size_t Count = 0;  // numbers in the line: 1 for Temp, 3 for the others
    std::array<Number, 3> Numbers{};
};

// The line (without its line feed) as one of the monitor's four, or nothing
// if it is not exactly one of them: text, field widths, decimals and all.
std::optional<Line> ParseLine(std::string_view text);

}  // namespace view
