// A power spectral density as the live stream carries it: whole hundredths
// of a decade of (m/s²)²/Hz (100 log10: 0.1 dB steps, a few characters a
// value), from 1e-12 to 1e12, far beyond any reading (the monitor's input is
// not trusted to be one); 0 and below as the lowest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace view {

inline constexpr std::int16_t LowestPsdLevel = -1200;
inline constexpr std::int16_t HighestPsdLevel = 1200;

inline std::int16_t PsdLevel(double density) {
    const double level = density > 0 ? std::round(100 * std::log10(density)) : LowestPsdLevel;
    return static_cast<std::int16_t>(std::clamp<double>(level, LowestPsdLevel, HighestPsdLevel));
}

}  // namespace view
