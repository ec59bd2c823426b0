// Costs of the per-tick work outside the bus: the monitor's whole tick over
// the fake bus, one filter step, the conversion of the attitude to angles and
// the four report lines. snprintf into the same kind of buffer is measured
// alongside as the yardstick the formatter beats.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "filter/angles.hpp"
#include "filter/madgwick.hpp"
#include "mpu6050/mpu6050.hpp"
#include "report/report.hpp"
#include "smbus/fake/fake_bus.hpp"
#include "testapp/settings.hpp"
#include "testapp/tick.hpp"

namespace {

// A device lying slightly tilted and turning slowly: typical magnitudes.
constexpr mpu6050::Axes Accel{.X = 0.613, .Y = -1.204, .Z = 9.683};    // m/s²
constexpr mpu6050::Axes Rate{.X = 0.0123, .Y = -0.0457, .Z = 0.2181};  // rad/s
constexpr double Temp = 24.718;                                        // °C

// The monitor's tick with the sensor on the fake bus (register file, calls
// not recorded): driver, conversion, filter and formatting, no system calls.
void tick(benchmark::State& state) {
    fakebus::Reset();
    fakebus::Bus().Record = false;
    fakebus::SetWord(mpu6050::AccelXOut0, 1024);
    fakebus::SetWord(mpu6050::AccelYOut0, -2011);
    fakebus::SetWord(mpu6050::AccelZOut0, 16170);
    fakebus::SetWord(mpu6050::TempOut0, -3920);
    fakebus::SetWord(mpu6050::GyroXOut0, 92);
    fakebus::SetWord(mpu6050::GyroYOut0, -343);
    fakebus::SetWord(mpu6050::GyroZOut0, 1637);
    auto mpu = mpu6050::New(monitor::Bus, monitor::Address);
    if (!mpu) {
        state.SkipWithError("the fake bus did not open");
        return;
    }
    filter::MadgwickFilter fltr = monitor::StartFilter();
    report::LineBuffer buf;  // filled before every use
    std::size_t bytes = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        monitor::Tick(*mpu, fltr, buf, [&bytes](std::string_view line) { bytes += line.size(); });
        benchmark::DoNotOptimize(fltr.Quaternion);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(tick)->Name("Tick");

void update(benchmark::State& state) {
    filter::MadgwickFilter f = monitor::StartFilter();
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        f.Update(Rate.X, Rate.Y, Rate.Z, Accel.X, Accel.Y, Accel.Z, monitor::FilterStep);
        benchmark::DoNotOptimize(f.Quaternion);
    }
}
BENCHMARK(update)->Name("Update");

void toEuler(benchmark::State& state) {
    filter::Quaternion q{.W = 0.9813, .X = 0.0612, .Y = -0.0311, .Z = 0.1796};
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(q.ToEuler());
    }
}
BENCHMARK(toEuler)->Name("ToEuler");

// One tick's four lines, as the program formats them.
void tickLines(benchmark::State& state) {
    report::LineBuffer buf;  // filled before every use
    filter::Euler e{.Roll = -0.1236, .Pitch = 0.0611, .Yaw = 0.3672};
    std::size_t bytes = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        benchmark::DoNotOptimize(e);
        bytes += report::TempLine(buf, Temp).size();
        bytes += report::AccelLine(buf, Accel).size();
        bytes += report::GyroLine(buf, Rate).size();
        bytes += report::AttitudeLine(buf, filter::ToDegrees(e.Roll), filter::ToDegrees(e.Pitch),
                                      filter::ToDegrees(e.Yaw))
                     .size();
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(tickLines)->Name("FormatTick");

// The same four lines with snprintf, for comparison.
void tickLinesSnprintf(benchmark::State& state) {
    std::array<char, report::LineCapacity> buf{};
    filter::Euler e{.Roll = -0.1236, .Pitch = 0.0611, .Yaw = 0.3672};
    std::size_t bytes = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        benchmark::DoNotOptimize(e);
        int n = std::snprintf(buf.data(), buf.size(), "Temp : %6.2f \u00b0C\n", Temp);
        n += std::snprintf(buf.data(), buf.size(), "Accel: X=%8.3f  Y=%8.3f  Z=%8.3f\n", Accel.X, Accel.Y,
                           Accel.Z);
        n += std::snprintf(buf.data(), buf.size(), "Gyro : X=%8.3f  Y=%8.3f  Z=%8.3f\n", Rate.X, Rate.Y,
                           Rate.Z);
        n +=
            std::snprintf(buf.data(), buf.size(), "Roll: %6.2f\u00b0, Pitch: %6.2f\u00b0, Yaw: %6.2f\u00b0\n",
                          filter::ToDegrees(e.Roll), filter::ToDegrees(e.Pitch), filter::ToDegrees(e.Yaw));
        bytes += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(tickLinesSnprintf)->Name("FormatTickSnprintf");

// One number, both widths.
void putFixed(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int precision = static_cast<int>(state.range(1));
    std::array<char, 400> out{};
    double v = -12.3456;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(report::PutFixed(out.data(), v, width, precision));
    }
}
BENCHMARK(putFixed)->Name("PutFixed")->Args({6, 2})->Args({8, 3});

}  // namespace

BENCHMARK_MAIN();
