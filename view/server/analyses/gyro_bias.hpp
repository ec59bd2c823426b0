// The gyroscope's zero-rate offset, learned while the sensor lies still
// (still.hpp), as a model of the offset against the die temperature: per
// axis a straight line fitted by weighted least squares to the still
// blocks' mean rates over their temperatures, older blocks weighing less
// (half as much after an hour of still time), the slope held to what a
// chip can show. Until the blocks span a degree or so, the offset is their
// mean whatever the temperature.
//
// A steady turn reads as steady as a still board: a block is taken only
// when its rates are within the chip's tolerance (±20 °/s by the datasheet)
// and, once an offset is known, within 1 °/s of it.
#pragma once

#include <cstdint>

#include "view/server/analyses/still.hpp"

namespace view {

struct GyroBiasLimits {
    static constexpr double Tolerance = 0.349;  // rad/s: 20 °/s
    static constexpr double Margin = 0.0175;    // rad/s: 1 °/s from the offset known
    static constexpr double HalfLife = 14400;   // blocks: an hour of still time
    static constexpr double MinSpread = 1.0;    // °C: the temperatures' standard deviation for a slope
    static constexpr double MaxSlope = 0.005;   // rad/s per °C
};

// The weighted sums of the fit: weight, temperature, its square, and per
// axis the rate and the rate times the temperature.
struct GyroBias {
    double Weight = 0;
    double Temp = 0;
    double TempSquared = 0;
    Axes Rate{};
    Axes RateTemp{};
    std::uint64_t Blocks = 0;  // blocks taken since the model began
};

[[nodiscard]] inline bool Known(const GyroBias& b) { return b.Blocks > 0 && b.Weight > 0; }

// The offset at a temperature; zero while none is known.
[[nodiscard]] Axes BiasAt(const GyroBias& b, double temperature);

// Whether a still block's rates may be an offset (see above).
[[nodiscard]] bool Plausible(const GyroBias& b, const Block& block);

// Takes a still block into the model.
void Learn(GyroBias& b, const Block& block);

}  // namespace view
