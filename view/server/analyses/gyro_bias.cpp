/*
 * Fits rate against temperature from running sums alone, with no blocks stored. Learn fades the
 * sums and adds a block, BiasAt turns them into means and a slope, and Plausible holds a block
 * against BiasAt. Learn checks nothing itself, so Plausible has to come first: a NaN would stay in
 * the sums for good.
 */
#include "view/server/analyses/gyro_bias.hpp"

#include <algorithm>
#include <cmath>

namespace view {

Axes BiasAt(const GyroBias& b, double temperature) {
    Axes bias{};
    if (!Known(b)) {
        return bias;
    }
    const double meanT = b.Temp / b.Weight;
    // Rounding can push this difference slightly below zero.
    const double varT = std::max(0.0, b.TempSquared / b.Weight - meanT * meanT);
    const bool sloped =
        varT >= GyroBiasLimits::MinSpread * GyroBiasLimits::MinSpread && std::isfinite(temperature);
    for (std::size_t a = 0; a < 3; ++a) {
        const double mean = b.Rate[a] / b.Weight;
        bias[a] = mean;
        if (sloped) {
            // Covariance over variance; the line passes through the mean point, so at meanT the
            // offset is the mean rate.
            const double slope = std::clamp((b.RateTemp[a] / b.Weight - meanT * mean) / varT,
                                            -GyroBiasLimits::MaxSlope, GyroBiasLimits::MaxSlope);
            bias[a] += slope * (temperature - meanT);
        }
    }
    return bias;
}

bool Plausible(const GyroBias& b, const Block& block) {
    const Axes known = BiasAt(b, block.Temperature);
    for (std::size_t a = 0; a < 3; ++a) {
        if (!std::isfinite(block.Rate[a]) || std::fabs(block.Rate[a]) > GyroBiasLimits::Tolerance ||
            (Known(b) && std::fabs(block.Rate[a] - known[a]) > GyroBiasLimits::Margin)) {
            return false;
        }
    }
    return std::isfinite(block.Temperature);
}

void Learn(GyroBias& b, const Block& block) {
    // The weight of a block halves after 14,400 more, and Weight levels off near 20,775.
    const double keep = std::exp2(-1 / GyroBiasLimits::HalfLife);
    b.Weight = b.Weight * keep + 1;
    b.Temp = b.Temp * keep + block.Temperature;
    b.TempSquared = b.TempSquared * keep + block.Temperature * block.Temperature;
    for (std::size_t a = 0; a < 3; ++a) {
        b.Rate[a] = b.Rate[a] * keep + block.Rate[a];
        b.RateTemp[a] = b.RateTemp[a] * keep + block.Rate[a] * block.Temperature;
    }
    ++b.Blocks;
}

}  // namespace view
