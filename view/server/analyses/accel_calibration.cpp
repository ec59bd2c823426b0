#include "view/server/analyses/accel_calibration.hpp"

namespace view {

std::array<double, 3> Calibrated(const AccelCalibration& c, const std::array<double, 3>& raw) {
    return {(raw[0] - c.Offset[0]) / c.Scale[0], (raw[1] - c.Offset[1]) / c.Scale[1],
            (raw[2] - c.Offset[2]) / c.Scale[2]};
}

}  // namespace view
