// One tick of the monitor: the three sensor reads, their lines, the filter
// step and the attitude line. main runs it every millisecond; the fuzz target
// and the micro-benchmarks run the very same code over the fake bus.
#pragma once

#include <string_view>

#include "filter/angles.hpp"
#include "filter/madgwick.hpp"
#include "mpu6050/mpu6050.hpp"
#include "report/report.hpp"
#include "testapp/settings.hpp"

namespace monitor {

// The filter as the monitor starts it: no rotation, the built-in gain.
constexpr filter::MadgwickFilter StartFilter() {
    return {.Quaternion = {.W = 1, .X = 0, .Y = 0, .Z = 0}, .Beta = FilterGain};
}

// Reads temperature, acceleration (m/s²) and rate; a failed read gives zeros
// for that call. Emits the temperature, acceleration and rate (rad/s) lines,
// advances fltr by FilterStep and emits the attitude line (degrees). emit is
// called with each line, line feed included, as soon as it is formatted; the
// view points into buf and is valid until the next line.
template <class Emit>
void Tick(mpu6050::MPU6050& mpu, filter::MadgwickFilter& fltr, report::LineBuffer& buf, Emit&& emit) {
    const double t = mpu.GetTemp().value_or(0.0);
    const mpu6050::Axes a = mpu.GetAccel(false).value_or(mpu6050::Axes{});
    const mpu6050::Axes dps = mpu.GetGyro().value_or(mpu6050::Axes{});
    const mpu6050::Axes g{
        .X = dps.X * filter::DegToRad, .Y = dps.Y * filter::DegToRad, .Z = dps.Z * filter::DegToRad};

    emit(report::TempLine(buf, t));
    emit(report::AccelLine(buf, a));
    emit(report::GyroLine(buf, g));

    fltr.Update(g.X, g.Y, g.Z, a.X, a.Y, a.Z, FilterStep);
    const filter::Euler e = fltr.Quaternion.ToEuler();
    emit(report::AttitudeLine(buf, filter::ToDegrees(e.Roll), filter::ToDegrees(e.Pitch),
                              filter::ToDegrees(e.Yaw)));
}

}  // namespace monitor
