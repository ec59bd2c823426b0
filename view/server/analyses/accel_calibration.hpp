// The accelerometer's calibration: an offset and a scale per axis.
#pragma once

#include <array>
#include <limits>
#include <string>

namespace view {

struct AccelCalibration {
    std::array<double, 3> Offset{};  // m/s²
    std::array<double, 3> Scale{1, 1, 1};
    double Residual = 0;  // m/s²
    double Temperature = std::numeric_limits<double>::quiet_NaN();
    std::string Date;
};

// (raw - Offset) / Scale, per axis, m/s².
std::array<double, 3> Calibrated(const AccelCalibration& c, const std::array<double, 3>& raw);

}  // namespace view
