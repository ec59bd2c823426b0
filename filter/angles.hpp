// Conversions between degrees and radians, as the monitor applies them: the
// sensor reports rates in °/s and the filter takes rad/s; the filter gives
// angles in radians and the monitor prints degrees.
#pragma once

#include <numbers>

namespace filter {

// °/s to rad/s: one multiplication by the double nearest π/180.
inline constexpr double DegToRad = 0.017453292519943295;

// rad to degrees: a multiplication by 180 first, then a division by the
// double nearest π (not one multiplication by 180/π, which differs in the
// last bit for some angles).
constexpr double ToDegrees(double rad) { return rad * 180 / std::numbers::pi; }

}  // namespace filter
