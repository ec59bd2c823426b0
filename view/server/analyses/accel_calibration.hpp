// The accelerometer's calibration: an offset and a scale per axis, found by
// holding the sensor still with each axis up and then down (six positions,
// calibrate/six_positions.hpp) and fitting them so that what it reads is
// 1 g in every one of them.
//
// The model: each axis reads Scale × a + Offset of the true acceleration a,
// so the calibrated acceleration is (raw − Offset) / Scale. A sensor's axes
// may also lean a little on each other (cross-axis sensitivity, of the order
// of 2 % for this chip); that is not modelled.
#pragma once

#include <array>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace view {

struct AccelCalibration {
    std::array<double, 3> Offset{};  // m/s²
    std::array<double, 3> Scale{1, 1, 1};
    double Residual = 0;  // m/s²: the rms of |calibrated| − g over the readings fitted
    double Temperature = std::numeric_limits<double>::quiet_NaN();  // °C, the die's while it was made
    std::string Date;                                               // UTC, ISO 8601: when it was made
};

// What a sensor's calibration can be. The datasheet allows ±80 mg of
// offset (0.8 m/s²) and ±3 % of scale; beyond twice as much or so, the
// positions were not what they should have been, or the fit went wrong.
struct CalibrationLimits {
    static constexpr double MaxOffset = 2;  // m/s², on each axis
    static constexpr double MinScale = 0.8;
    static constexpr double MaxScale = 1.2;
};

// (raw - Offset) / Scale, per axis, m/s².
std::array<double, 3> Calibrated(const AccelCalibration& c, const std::array<double, 3>& raw);

// The offsets and scales that make each of the readings (m/s², a still
// sensor's means, each axis up and down among them) 1 g long, by least
// squares; Residual set, Temperature and Date left for the caller. The
// error says why there is none: too few readings, an axis not seen both
// up and down, a fit outside CalibrationLimits.
std::expected<AccelCalibration, std::string> FitCalibration(std::span<const std::array<double, 3>> readings);

// Why c is no sensor's calibration (an offset or a scale beyond
// CalibrationLimits, a number that is not finite), or nothing.
std::optional<std::string> Implausible(const AccelCalibration& c);

}  // namespace view
