// mpu6050-view --calibrate-accel FILE: the monitor's lines on standard
// input, the user guided on standard error through the six positions
// (six_positions.hpp), the offsets and scales fitted (accel_calibration.hpp)
// and written to FILE (calibration_file.hpp). No server, no other output.
#pragma once

#include <string>

namespace view {

// Runs the calibration; the exit status: 0 with FILE written, 1 when the
// input ended before the six positions were taken or the fit or the write
// failed, 2 when FILE cannot be written (said before the input is read).
int CalibrateAccel(const std::string& file);

}  // namespace view
