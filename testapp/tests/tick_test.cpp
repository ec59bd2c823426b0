#include "testapp/tick.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "smbus/fake/fake_bus.hpp"

namespace {

// The four lines the last of `ticks` ticks prints with the same registers in
// every tick. The expected lines come from an independent model of the
// program (the end-to-end tests' Python model), not from this code.
struct Case {
    const char* Name;
    std::array<std::int16_t, 7> Words;  // accel x y z, temperature, gyro x y z, in register order
    std::array<std::uint8_t, 2> Cfg;    // accelerometer and gyroscope configuration
    int Ticks;
    int FailAt;  // index into the bus calls (0 open, 1 wake-up, then 16 reads a tick), -1 for none
    const char* Want;
};

const auto Cases = std::to_array<Case>({
    {"level and still",
     {0, 0, 16384, -3920, 0, 0, 0},
     {0x00, 0x00},
     1,
     -1,
     "Temp :  25.00 \u00b0C\n"
     "Accel: X=   0.000  Y=   0.000  Z=   9.807\n"
     "Gyro : X=   0.000  Y=   0.000  Z=   0.000\n"
     "Roll:   0.00\u00b0, Pitch:   0.00\u00b0, Yaw:   0.00\u00b0\n"},
    // A different rate on each axis at full scale, so a swapped axis, a lost
    // unit conversion or a wrong step shows in every number.
    {"tilted and spinning at 16 g / 2000 dps",
     {2048, -1024, 1448, 32767, 32767, -8200, 4100},
     {0x18, 0x18},
     40,
     -1,
     "Temp : 132.90 \u00b0C\n"
     "Accel: X=   9.807  Y=  -4.903  Z=   6.934\n"
     "Gyro : X=  34.871  Y=  -8.727  Z=   4.363\n"
     "Roll: 103.68\u00b0, Pitch: -22.20\u00b0, Yaw: -10.58\u00b0\n"},
    // The acceleration read fails at its first byte: zeros, and the filter
    // does not move although the rate is not zero.
    {"failed acceleration read",
     {0, 4096, 16384, 1000, 655, 0, -655},
     {0x00, 0x08},
     1,
     4,
     "Temp :  39.47 \u00b0C\n"
     "Accel: X=   0.000  Y=   0.000  Z=   0.000\n"
     "Gyro : X=   0.175  Y=   0.000  Z=  -0.175\n"
     "Roll:   0.00\u00b0, Pitch:   0.00\u00b0, Yaw:   0.00\u00b0\n"},
});

TEST(Tick, PrintsTheFourLinesOfTheReadingsAndTheAttitude) {
    for (const Case& c : Cases) {
        fakebus::Reset();
        fakebus::Bus().FailAt = c.FailAt;
        fakebus::Bus().FailCode = EIO;
        for (std::size_t i = 0; i < c.Words.size(); ++i) {
            fakebus::SetWord(static_cast<std::uint8_t>(mpu6050::AccelXOut0 + 2 * i), c.Words[i]);
        }
        fakebus::Bus().Regs[mpu6050::AccelConfig] = c.Cfg[0];
        fakebus::Bus().Regs[mpu6050::GyroConfig] = c.Cfg[1];

        auto mpu = mpu6050::New(monitor::Bus, monitor::Address);
        ASSERT_TRUE(mpu.has_value()) << c.Name;
        filter::MadgwickFilter fltr = monitor::StartFilter();
        report::LineBuffer buf{};
        std::string lines;
        for (int i = 0; i < c.Ticks; ++i) {
            lines.clear();
            monitor::Tick(*mpu, fltr, buf, [&lines](std::string_view line) { lines += line; });
        }
        EXPECT_EQ(lines, c.Want) << c.Name;
        // Temperature, acceleration and rate, in that order, sixteen reads a tick.
        EXPECT_EQ(fakebus::RegsRead().size(),
                  16U * static_cast<std::size_t>(c.Ticks) - (c.FailAt < 0 ? 0 : 6))
            << c.Name;
    }
}

}  // namespace
