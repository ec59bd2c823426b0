/*
 * Runs the sensor driver against a fake bus and checks both the values it returns and the exact
 * transfers it makes. A test loads registers, picks by index the call that should fail if there is
 * one, calls the driver, and then looks at the result, the recorded calls and the number of open
 * connections. The bus is shared by the whole process, so it is reset before each test, and the
 * call list is cleared wherever indexes have to start again from 0.
 */
#include "mpu6050/mpu6050.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "smbus/fake/fake_bus.hpp"

namespace {

using fakebus::Bus;
using fakebus::Op;
using RegList = std::vector<std::uint8_t>;

constexpr std::uint8_t Addr = 0x68;

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { fakebus::Reset(); }
    void TearDown() override {
        EXPECT_EQ(Bus().Misuses, 0) << "a transfer or close on a connection not open";
    }

    // A device opened on the fake bus, with the calls of New forgotten.
    mpu6050::MPU6050 open() {
        // EXPECT is used because gtest's ASSERT macros only work in functions returning void.
        auto mpu = mpu6050::New(1, Addr);
        EXPECT_TRUE(mpu.has_value());
        // With the list empty, FailAt = 0 means the first call the test itself causes, not the
        // open or the wake-up write.
        Bus().Calls.clear();
        return std::move(*mpu);
    }
};

// ---- New and Close -------------------------------------------------------

TEST_F(DriverTest, NewWakesTheDeviceWithOneWriteAndNothingElse) {
    Bus().Regs[mpu6050::PwrMgmt1] = 0x40;  // the sensor powers up asleep
    auto mpu = mpu6050::New(1, Addr);
    ASSERT_TRUE(mpu.has_value());
    const std::vector<fakebus::Call> want{{.Kind = Op::Open, .Addr = Addr},
                                          {.Kind = Op::Write, .Addr = Addr, .Reg = 0x6B, .Value = 0x00}};
    // Comparing the whole list also rules out extra reads, writes to the configuration registers
    // and a different order.
    EXPECT_EQ(Bus().Calls, want);
    EXPECT_EQ(fakebus::OpenConns(), 1);
}

TEST_F(DriverTest, NewPassesTheOpenErrorUpUnchanged) {
    Bus().FailAt = 0;
    Bus().FailCode = EACCES;
    // Makes the fake put the bus number into the error, which the text below needs to name the
    // device file.
    Bus().FailOpenFile = true;
    auto mpu = mpu6050::New(1, Addr);
    ASSERT_FALSE(mpu.has_value());
    EXPECT_EQ(mpu.error(), (smbus::Error{.Code = EACCES, .Bus = 1}));
    EXPECT_EQ(smbus::Text(mpu.error()), "open /dev/i2c-1: permission denied");
    EXPECT_EQ(Bus().Calls.size(), 1U);  // no wake-up attempted
    EXPECT_EQ(fakebus::OpenConns(), 0);
}

TEST_F(DriverTest, FailedWakeUpClosesTheConnectionAndReturnsTheWriteError) {
    for (const int code : {ENXIO, EREMOTEIO}) {
        // SetUp runs once per test, not per loop pass, so the calls and counts of the previous
        // code are cleared here.
        fakebus::Reset();
        Bus().FailAt = 1;  // the write after the open
        Bus().FailCode = code;
        auto mpu = mpu6050::New(1, Addr);
        ASSERT_FALSE(mpu.has_value());
        EXPECT_EQ(mpu.error(), (smbus::Error{.Code = code}));
        EXPECT_EQ(fakebus::OpenConns(), 0) << "connection left open after errno " << code;
        // The close has to come last and its own success must not hide the write error checked
        // above.
        EXPECT_EQ(Bus().Calls.back().Kind, Op::Close);
    }
}

TEST_F(DriverTest, CloseReleasesTheConnectionOnceAndReportsItsError) {
    {
        auto mpu = open();
        // open() cleared the list, so index 0 is the Close call itself. The connection must count
        // as released even though that call reports EIO.
        Bus().FailAt = 0;
        Bus().FailCode = EIO;
        EXPECT_EQ(mpu.Close().error(), (smbus::Error{.Code = EIO}));
        EXPECT_EQ(fakebus::OpenConns(), 0);
    }  // destruction after Close must not release it again
    EXPECT_EQ(fakebus::OpenConns(), 0);
}

TEST_F(DriverTest, DestructionReleasesAnUnclosedConnection) {
    { auto mpu = open(); }
    EXPECT_EQ(fakebus::OpenConns(), 0);
}

// ---- transfer order ------------------------------------------------------

struct Reader {
    const char* Name;
    std::function<bool(mpu6050::MPU6050&)> Call;  // true on success
    // Registers in the order they must be read: data bytes first, high before low, and for the two
    // axis readers the configuration register last.
    RegList Order;
};

// One table serves both the success test and the failure test, so a new reader added here is
// covered by both.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all{
        {"GetTemp", [](mpu6050::MPU6050& m) { return m.GetTemp().has_value(); }, {0x41, 0x42}},
        {"GetAccel",
         [](mpu6050::MPU6050& m) { return m.GetAccel(false).has_value(); },
         {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x1C}},
        {"GetGyro",
         [](mpu6050::MPU6050& m) { return m.GetGyro().has_value(); },
         {0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x1B}},
    };
    return all;
}

TEST_F(DriverTest, EachCallReadsItsRegistersOneByteAtATimeInOrder) {
    auto mpu = open();
    for (const Reader& r : readers()) {
        Bus().Calls.clear();
        EXPECT_TRUE(r.Call(mpu)) << r.Name;
        EXPECT_EQ(fakebus::RegsRead(), r.Order) << r.Name;
        // RegsRead skips everything but reads, so a stray write would go unseen without comparing
        // the total number of calls.
        EXPECT_EQ(Bus().Calls.size(), r.Order.size()) << r.Name << " made calls other than reads";
        for (const fakebus::Call& c : Bus().Calls) {
            EXPECT_EQ(c.Addr, Addr) << r.Name;
        }
    }
}

TEST_F(DriverTest, AFailedTransferEndsTheCallWithZerosAndTheErrorAndTheNextCallStartsAfresh) {
    auto mpu = open();
    for (const Reader& r : readers()) {
        // Fails each position in turn, which covers high bytes, low bytes and the final
        // configuration read.
        for (std::size_t failing = 0; failing < r.Order.size(); ++failing) {
            Bus().Calls.clear();
            Bus().FailAt = static_cast<int>(failing);
            Bus().FailCode = EIO;
            EXPECT_FALSE(r.Call(mpu)) << r.Name << " transfer " << failing;
            // The failing read is recorded as well, hence the + 1: with failing = 2, GetAccel must
            // have tried 0x3B, 0x3C and 0x3D and nothing after.
            const RegList attempted(r.Order.begin(), r.Order.begin() + static_cast<long>(failing) + 1);
            EXPECT_EQ(fakebus::RegsRead(), attempted) << r.Name << " read past its failure at " << failing;

            // The same device is used again with the failure switched off. It must run the full
            // sequence from its first register, not resume where the last call broke off.
            Bus().Calls.clear();
            Bus().FailAt = -1;
            EXPECT_TRUE(r.Call(mpu)) << r.Name << " after a failure";
            EXPECT_EQ(fakebus::RegsRead(), r.Order);
        }
    }
    EXPECT_EQ(fakebus::OpenConns(), 1);  // read failures leave the connection open
}

TEST_F(DriverTest, FailedCallsReportTheBusErrorUnchanged) {
    auto mpu = open();
    // A non-zero word lets the high byte arrive intact before the low byte fails, so a half-read
    // word must not come back as a temperature.
    fakebus::SetWord(mpu6050::TempOut0, 1000);
    Bus().FailAt = 1;  // low byte
    Bus().FailCode = EREMOTEIO;
    const auto t = mpu.GetTemp();
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), (smbus::Error{.Code = EREMOTEIO}));
    EXPECT_EQ(t.value_or(0.0), 0.0);

    // Clearing restarts the index for GetAccel, while FailCode keeps EREMOTEIO from above.
    Bus().Calls.clear();
    Bus().FailAt = 3;  // low byte of y: x high, x low, y high, y low, nothing more
    const auto a = mpu.GetAccel(true);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().Code, EREMOTEIO);
    EXPECT_EQ(fakebus::RegsRead(), (RegList{0x3B, 0x3C, 0x3D, 0x3E}));
}

// ---- words and scaling ---------------------------------------------------

TEST_F(DriverTest, WordsAreBigEndianTwosComplement) {
    struct Case {
        std::uint8_t Hi, Lo;
        double Want;
    };
    const auto cases = std::to_array<Case>({
        {0xFF, 0x38, -200},
        {0x80, 0x00, -32768},
        {0x7F, 0xFF, 32767},
        {0x00, 0x01, 1},
        {0x01, 0x00, 256},
        {0xFF, 0xFF, -1},
    });
    auto mpu = open();
    // At this range the scale is 16384, a power of two, so dividing by it and multiplying back
    // loses no bits: -200 / 16384 * 16384 is -200 again.
    Bus().Regs[mpu6050::AccelConfig] = mpu6050::AccelRange2G;
    for (const Case& c : cases) {
        // x, y and z get the same word; in g units the raw word is recovered exactly.
        for (std::uint8_t reg = 0x3B; reg <= 0x40; reg = static_cast<std::uint8_t>(reg + 2)) {
            Bus().Regs[reg] = c.Hi;
            Bus().Regs[reg + 1] = c.Lo;
        }
        const auto a = mpu.GetAccel(true);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->X * 16384, c.Want) << std::hex << int{c.Hi} << " " << int{c.Lo};
        EXPECT_EQ(a->Z * 16384, c.Want);
    }
}

TEST_F(DriverTest, TemperatureIsRawOver340Plus36_53) {
    auto mpu = open();
    for (const std::int16_t raw :
         {std::int16_t{0}, std::int16_t{-521}, std::int16_t{32767}, std::int16_t{-32768}}) {
        fakebus::SetWord(mpu6050::TempOut0, raw);
        // Compared without tolerance, so the driver's arithmetic must give the very same double as
        // this expression.
        EXPECT_EQ(mpu.GetTemp().value(), raw / 340.0 + 36.53) << raw;
    }
    fakebus::SetWord(mpu6050::TempOut0, -521);
    // Checks the result against plain numbers instead of the formula: -521 / 340 is about -1.5324,
    // which gives about 34.9976.
    EXPECT_LT(mpu.GetTemp().value(), 35.0);
    EXPECT_GT(mpu.GetTemp().value(), 34.99);
}

TEST_F(DriverTest, AccelerationScaleFollowsTheConfiguredRangeOnEveryCall) {
    struct Case {
        std::uint8_t Cfg;
        double LsbPerG;
    };
    // The last two rows show that only bits 4..3 count: 0xE8 & 0x18 is 0x08, so 8192, and 0xE7 &
    // 0x18 is 0, so 16384.
    const auto cases = std::to_array<Case>({
        {mpu6050::AccelRange2G, 16384},
        {mpu6050::AccelRange4G, 8192},
        {mpu6050::AccelRange8G, 4096},
        {mpu6050::AccelRange16G, 2048},
        {0xE8, 8192},   // self-test bits set, code 0x08
        {0xE7, 16384},  // everything but the range bits
    });
    auto mpu = open();
    fakebus::SetWord(mpu6050::AccelXOut0, 16384);
    fakebus::SetWord(mpu6050::AccelYOut0, -4096);
    fakebus::SetWord(mpu6050::AccelZOut0, 1);
    for (const Case& c : cases) {
        // The range changes behind the driver's back while the device stays open, so a scale
        // remembered from an earlier call would fail here.
        Bus().Regs[mpu6050::AccelConfig] = c.Cfg;
        const mpu6050::Axes g = mpu.GetAccel(true).value();
        // With the 4 g range the three words must read 2, -0.5 and 1/8192.
        EXPECT_EQ(g, (mpu6050::Axes{16384 / c.LsbPerG, -4096 / c.LsbPerG, 1 / c.LsbPerG})) << int{c.Cfg};
        const mpu6050::Axes ms2 = mpu.GetAccel(false).value();
        // Exact equality is fair in either order of operations, because dividing by a power of two
        // does not round these values.
        EXPECT_EQ(ms2, (mpu6050::Axes{g.X * 9.80665, g.Y * 9.80665, g.Z * 9.80665})) << int{c.Cfg};
    }
}

TEST_F(DriverTest, OneGOnZReadsAsOneOrStandardGravity) {
    auto mpu = open();
    // After the reset the configuration register is 0, the 2 g range, where 16384 is exactly one
    // g. X and Y stay at zero.
    fakebus::SetWord(mpu6050::AccelZOut0, 16384);
    EXPECT_EQ(mpu.GetAccel(true).value(), (mpu6050::Axes{0, 0, 1}));
    EXPECT_EQ(mpu.GetAccel(false).value(), (mpu6050::Axes{0, 0, 9.80665}));
}

TEST_F(DriverTest, RateScaleFollowsTheConfiguredRangeOnEveryCall) {
    struct Case {
        std::uint8_t Cfg;
        double LsbPerDps;
    };
    const auto cases = std::to_array<Case>({
        {mpu6050::GyroRange250, 131},
        {mpu6050::GyroRange500, 65.5},
        {mpu6050::GyroRange1000, 32.8},
        {mpu6050::GyroRange2000, 16.4},
        {0xE8, 65.5},
    });
    auto mpu = open();
    fakebus::SetWord(mpu6050::GyroXOut0, 131);
    fakebus::SetWord(mpu6050::GyroYOut0, -131);
    fakebus::SetWord(mpu6050::GyroZOut0, 0);
    for (const Case& c : cases) {
        Bus().Regs[mpu6050::GyroConfig] = c.Cfg;
        // Apart from 131 and 65.5 the quotients are not exact, so the driver has to divide by the
        // scale. Multiplying by a reciprocal could differ in the last bit.
        EXPECT_EQ(mpu.GetGyro().value(), (mpu6050::Axes{131 / c.LsbPerDps, -131 / c.LsbPerDps, 0}))
            << int{c.Cfg};
    }
    Bus().Regs[mpu6050::GyroConfig] = 0x00;
    EXPECT_EQ(mpu.GetGyro().value(), (mpu6050::Axes{1, -1, 0}));
    Bus().Regs[mpu6050::GyroConfig] = 0x18;
    // 131 / 16.4 is about 7.9878, within 0.005 of 7.99.
    EXPECT_NEAR(mpu.GetGyro().value().X, 7.99, 0.005);
}

}  // namespace
