// mpu6050-monitor: wakes the MPU-6050 at 0x68 on /dev/i2c-1 and, every
// millisecond, prints its temperature, acceleration, angular rate and the
// attitude estimated from them.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "filter/madgwick.hpp"
#include "mpu6050/mpu6050.hpp"
#include "smbus/error.hpp"
#include "testapp/panic.hpp"
#include "testapp/report.hpp"
#include "testapp/std_descriptors.hpp"
#include "testapp/ticker.hpp"

namespace {

constexpr int Bus = 1;
constexpr std::uint8_t Address = 0x68;
constexpr std::chrono::nanoseconds TickPeriod{1'000'000};
constexpr double FilterGain = 0.01;
constexpr double FilterStep = 0.00125;  // s; the filter's step, not the tick period

// One write per line as soon as it is formatted; a failed write is dropped.
void emit(std::string_view line) {
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
    if (!OpenStandardDescriptors()) {
        Panic("open /dev/null: " + smbus::Describe(errno));
    }

    auto mpu = mpu6050::New(Bus, Address);
    if (!mpu) {
        Panic(smbus::Text(mpu.error()));
    }
    // mpu closes the device when main returns.

    filter::MadgwickFilter fltr{.Quaternion = {.W = 1, .X = 0, .Y = 0, .Z = 0}, .Beta = FilterGain};
    const double dt = FilterStep;

    const auto ticker = Ticker::Start(TickPeriod);
    if (!ticker) {
        Panic("timer: " + smbus::Describe(ticker.error()));
    }

    report::LineBuffer buf;  // NOLINT: filled before every use
    for (;;) {
        ticker->Wait();

        const double t = mpu->GetTemp().value_or(0.0);
        const mpu6050::Axes a = mpu->GetAccel(false).value_or(mpu6050::Axes{});
        const mpu6050::Axes dps = mpu->GetGyro().value_or(mpu6050::Axes{});
        const mpu6050::Axes g{
            .X = dps.X * report::DegToRad, .Y = dps.Y * report::DegToRad, .Z = dps.Z * report::DegToRad};

        emit(report::TempLine(buf, t));
        emit(report::AccelLine(buf, a));
        emit(report::GyroLine(buf, g));

        fltr.Update(g.X, g.Y, g.Z, a.X, a.Y, a.Z, dt);
        const filter::Euler e = fltr.Quaternion.ToEuler();
        emit(report::AttitudeLine(buf, report::ToDegrees(e.Roll), report::ToDegrees(e.Pitch),
                                  report::ToDegrees(e.Yaw)));
    }
}
