// mpu6050-monitor: wakes the MPU-6050 at 0x68 on /dev/i2c-1 and, every
// millisecond, prints its temperature, acceleration, angular rate and the
// attitude estimated from them.

#include <unistd.h>

#include <string_view>

#include "mpu6050/mpu6050.hpp"
#include "posix/error.hpp"
#include "posix/std_descriptors.hpp"
#include "posix/ticker.hpp"
#include "report/report.hpp"
#include "smbus/error.hpp"
#include "testapp/panic.hpp"
#include "testapp/settings.hpp"
#include "testapp/tick.hpp"

namespace {

// One write per line as soon as it is formatted; a failed write is dropped.
void emit(std::string_view line) {
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
    if (const auto guarded = posix::OpenStandardDescriptors(); !guarded) {
        Panic("open /dev/null: " + posix::Describe(guarded.error()));
    }

    auto mpu = mpu6050::New(monitor::Bus, monitor::Address);
    if (!mpu) {
        Panic(smbus::Text(mpu.error()));
    }
    // mpu closes the device when main returns.

    filter::MadgwickFilter fltr = monitor::StartFilter();

    const auto ticker = posix::Ticker::Start(monitor::TickPeriod);
    if (!ticker) {
        Panic("timer: " + posix::Describe(ticker.error()));
    }

    report::LineBuffer buf;  // filled before every use
    for (;;) {
        ticker->Wait();
        monitor::Tick(*mpu, fltr, buf, emit);
    }
}
