// What the corrected attitude has learned, kept across restarts (--state
// DIR): the gyroscope's offset model in DIR/attitude.json, written whole
// under a temporary name and renamed over the last, so that the file is
// there complete or not at all; read at start, so that a restart begins
// with the offset in force.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "view/server/analyses/gyro_bias.hpp"

namespace view {

inline constexpr std::string_view AttitudeStateFile = "attitude.json";

// The file's text, savedAt in Unix seconds.
std::string AttitudeStateJson(const GyroBias& b, double savedAt);
// The model from the file's text; the error says what is wrong.
std::expected<GyroBias, std::string> ParseAttitudeState(std::string_view text);

std::expected<void, std::string> SaveAttitudeState(const std::string& dir, const GyroBias& b, double savedAt);
// The model kept in dir; none when dir holds no file yet.
std::expected<std::optional<GyroBias>, std::string> LoadAttitudeState(const std::string& dir);

}  // namespace view
