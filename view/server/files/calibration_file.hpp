// The accelerometer's calibration on disk (--calibrate-accel writes it,
// --calibration reads it): a JSON object,
//
//   {
//     "offset_meters_per_second_squared": [0.4012, -0.2987, 0.5021],
//     "scale": [1.0199, 0.9801, 1.0102],
//     "residual_meters_per_second_squared": 0.0043,
//     "temperature_celsius": 25.02,
//     "date": "2026-05-01T09:30:00Z"
//   }
//
// written whole under a temporary name in the same directory, synced and
// renamed over the last, so that the file is there complete or not at all.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "view/server/analyses/accel_calibration.hpp"

namespace view {

// The file's text.
std::string CalibrationJson(const AccelCalibration& c);

// The calibration from the file's text; the error says what is wrong with
// it: not JSON, a member missing or of the wrong kind, a date that is not
// UTC's YYYY-MM-DDTHH:MM:SSZ, figures no sensor has (accel_calibration.hpp).
std::expected<AccelCalibration, std::string> ParseCalibration(std::string_view text);

// Written to path atomically; the error is the system's reason.
std::expected<void, std::string> SaveCalibration(const std::string& path, const AccelCalibration& c);

// Read from path; the error is the reason, as the system or the parser
// words it.
std::expected<AccelCalibration, std::string> LoadCalibration(const std::string& path);

// Unix seconds as UTC's YYYY-MM-DDTHH:MM:SSZ.
std::string UtcDate(double unix);

}  // namespace view
