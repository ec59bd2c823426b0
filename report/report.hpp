// The four report lines, formatted exactly as printf's "%6.2f" and "%8.3f"
// would, into a caller-owned buffer: no allocation, no locale, no stdio.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "mpu6050/mpu6050.hpp"

namespace report {

// Room for the widest line: three numbers of up to 314 characters each (a
// double's 309 integer digits, sign, point and three decimals) and the text.
inline constexpr std::size_t LineCapacity = 1024;
using LineBuffer = std::array<char, LineCapacity>;

// Appends value as printf("%*.*f", width, precision, value) and returns the
// end of what was written. out must have room for 320 characters.
char* PutFixed(char* out, double value, int width, int precision);

// Each returns a view into buf holding one complete line, line feed included.
std::string_view TempLine(LineBuffer& buf, double celsius);
std::string_view AccelLine(LineBuffer& buf, const mpu6050::Axes& mps2);
std::string_view GyroLine(LineBuffer& buf, const mpu6050::Axes& radPerS);
std::string_view AttitudeLine(LineBuffer& buf, double rollDeg, double pitchDeg, double yawDeg);

}  // namespace report
