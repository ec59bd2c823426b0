// The monitor's built-in settings; it reads no options, environment or files.
#pragma once

#include <chrono>
#include <cstdint>

namespace monitor {

inline constexpr int Bus = 1;                  // I2C adapter: /dev/i2c-1
inline constexpr std::uint8_t Address = 0x68;  // the sensor's address with AD0 low
inline constexpr std::chrono::nanoseconds TickPeriod{1'000'000};

inline constexpr double FilterGain = 0.01;  // pull towards the measured gravity direction

// The filter's step per tick: 1.25 ms, not the 1 ms tick period. The
// difference is deliberate and kept: the printed attitude has always been
// integrated with this step, and the real pace is not measured anyway (on a
// 400 kHz bus a tick's sixteen transfers take about 1.6 ms). README, Known
// limitations, says what it means for the angles shown.
inline constexpr double FilterStep = 0.00125;  // s

}  // namespace monitor
