// Costs of the per-tick work outside the bus: one filter step, the conversion
// of the attitude to angles and the four report lines. snprintf into the same
// kind of buffer is measured alongside as the yardstick the formatter beats.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "filter/madgwick.hpp"
#include "testapp/report.hpp"

namespace {

// A device lying slightly tilted and turning slowly: typical magnitudes.
constexpr mpu6050::Axes Accel{.X = 0.613, .Y = -1.204, .Z = 9.683};    // m/s²
constexpr mpu6050::Axes Rate{.X = 0.0123, .Y = -0.0457, .Z = 0.2181};  // rad/s
constexpr double Temp = 24.718;                                        // °C
constexpr double Step = 0.00125;                                       // s

void update(benchmark::State& state) {
    filter::MadgwickFilter f{.Quaternion = {.W = 1, .X = 0, .Y = 0, .Z = 0}, .Beta = 0.01};
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        f.Update(Rate.X, Rate.Y, Rate.Z, Accel.X, Accel.Y, Accel.Z, Step);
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
    report::LineBuffer buf;  // NOLINT: filled before every use
    filter::Euler e{.Roll = -0.1236, .Pitch = 0.0611, .Yaw = 0.3672};
    std::size_t bytes = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        benchmark::DoNotOptimize(e);
        bytes += report::TempLine(buf, Temp).size();
        bytes += report::AccelLine(buf, Accel).size();
        bytes += report::GyroLine(buf, Rate).size();
        bytes += report::AttitudeLine(buf, report::ToDegrees(e.Roll), report::ToDegrees(e.Pitch),
                                      report::ToDegrees(e.Yaw))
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
                          report::ToDegrees(e.Roll), report::ToDegrees(e.Pitch), report::ToDegrees(e.Yaw));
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
