// Whether the sensor lies still: its readings averaged over blocks of a
// quarter of a second, and the last eight blocks (2 s) steady within the
// chip's noise. Block means and not single readings, so that a machine's
// vibration (tens of hertz, averaging out in a block) does not count as
// motion, while any turn or change of tilt does. A steady turn reads as
// steady as a still board: what the blocks mean is for the caller to judge
// (gyro_bias.hpp). Groups whose rate or acceleration read failed are left
// out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace view {

using Axes = std::array<double, 3>;

struct StillLimits {
    static constexpr double Block = 0.25;         // s a block
    static constexpr std::size_t Blocks = 8;      // the window: 2 s
    static constexpr double RateSpread = 0.0035;  // rad/s (0.2 °/s): largest spread of the blocks' mean rates
    static constexpr double AccelSpread = 0.05;   // m/s²: ... and of their mean accelerations
    static constexpr std::uint32_t MinGroups = 20;  // a block with fewer is no measure
};

// One block's means.
struct Block {
    double End = 0;  // monotonic seconds of its last group
    std::uint32_t Groups = 0;
    Axes Rate{};             // rad/s
    Axes Accel{};            // m/s²
    double Temperature = 0;  // °C
};

struct StillDetector {
    std::array<Block, StillLimits::Blocks> Window{};  // the blocks closed lately, by count % Blocks
    std::uint64_t Closed = 0;                         // blocks closed since the start
    Block Open{};                                     // sums, until it closes
    double OpenSince = -1;
};

// One group's rate, acceleration and temperature at monotonic time t; the
// block it closed, if it closed one.
std::optional<Block> AddReading(StillDetector& d, const Axes& rate, const Axes& accel, double temperature,
                                double t);

// The last Blocks blocks are all there, follow each other without a gap
// and are steady.
[[nodiscard]] bool IsStill(const StillDetector& d);

// The window's mean: the mean of its blocks.
[[nodiscard]] Block WindowMean(const StillDetector& d);

}  // namespace view
