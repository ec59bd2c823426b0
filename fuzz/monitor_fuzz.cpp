// Fuzz target: the monitor's own tick over a scripted bus. The input decides
// every transfer's outcome and byte (smbus/fake/fake_bus.hpp); the target
// wakes the device, runs the monitor's tick for a few hundred ticks and
// checks, tick by tick, the transfers, the attitude filter's state and the
// four lines against what it expects from the bytes the bus returned (and
// that mpu6050-view reads each line back).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <numbers>
#include <span>
#include <string>
#include <string_view>

#include "filter/angles.hpp"
#include "filter/madgwick.hpp"
#include "mpu6050/mpu6050.hpp"
#include "report/report.hpp"
#include "smbus/error.hpp"
#include "smbus/fake/fake_bus.hpp"
#include "testapp/settings.hpp"
#include "testapp/tick.hpp"
#include "view/server/input/parse.hpp"

namespace {

constexpr int Ticks = 200;

using fakebus::Op;

// Reports a broken invariant and aborts, so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// The transfers of one driver call, from calls[pos] on, checked against the
// registers it must read in order: a prefix of them ending at the first
// failure, or all of them. Advances pos past them and returns the bytes read;
// sets err to the failure's errno (0 if none).
std::array<std::uint8_t, 7> takeCall(std::span<const fakebus::Call> calls, std::size_t& pos,
                                     std::span<const std::uint8_t> regs, int& err) {
    std::array<std::uint8_t, 7> bytes{};
    err = 0;
    for (std::size_t i = 0; i < regs.size() && err == 0; ++i, ++pos) {
        check(pos < calls.size(), "a call stopped early without a failure");
        const fakebus::Call& c = calls[pos];
        check(c.Kind == Op::Read && c.Reg == regs[i], "a call read the wrong register");
        check(c.Addr == monitor::Address, "a transfer to another address");
        err = c.Error;
        bytes[i] = c.Value;
    }
    return bytes;
}

double word(std::uint8_t hi, std::uint8_t lo) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(hi << 8 | lo));
}

// Full-scale code in bits 4..3 of a configuration byte.
int rangeOf(std::uint8_t cfg) { return (cfg >> 3) & 3; }

double tempOf(const std::array<std::uint8_t, 7>& b) { return word(b[0], b[1]) / 340.0 + 36.53; }

mpu6050::Axes axesOf(const std::array<std::uint8_t, 7>& b, double lsb) {
    return {.X = word(b[0], b[1]) / lsb, .Y = word(b[2], b[3]) / lsb, .Z = word(b[4], b[5]) / lsb};
}

bool finite(double v) { return std::isfinite(v); }

// Every line must be one the view reads back as what it is: one of the
// monitor's four lines, the right one, with its numbers.
void checkReadable(std::string_view line, view::LineKind kind) {
    check(line.ends_with('\n') && line.find('\n') == line.size() - 1,
          "a report line without one final line feed");
    const auto parsed = view::ParseLine(line.substr(0, line.size() - 1));
    check(parsed.has_value() && parsed->Kind == kind, "a report line the view cannot read");
}

// The line must also be exactly what printf makes of the same values.
template <class... Values>
void checkPrintf(std::string_view line, const char* format, Values... values) {
    std::array<char, 2 * report::LineCapacity> expected{};
    const int n = std::snprintf(expected.data(), expected.size(), format, values...);
    check(n > 0 && std::string_view(expected.data(), static_cast<std::size_t>(n)) == line,
          "a report line differs from printf's");
}

constexpr std::array<std::uint8_t, 2> TempRegs{0x41, 0x42};
constexpr std::array<std::uint8_t, 7> AccelRegs{0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x1C};
constexpr std::array<std::uint8_t, 7> GyroRegs{0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x1B};
constexpr std::array<double, 4> AccelLsb{16384, 8192, 4096, 2048};
constexpr std::array<double, 4> GyroLsb{131, 65.5, 32.8, 16.4};

// Wakes the device and checks what New did: open, then the single write of 0
// to the power register; on a failed wake-up the file is closed again.
std::expected<mpu6050::MPU6050, smbus::Error> wake() {
    fakebus::Bus().Calls.clear();
    auto mpu = mpu6050::New(monitor::Bus, monitor::Address);
    const auto& calls = fakebus::Bus().Calls;
    if (calls.empty() || calls[0].Kind != Op::Open || calls[0].Addr != monitor::Address) {
        fail("New did not start by opening the bus at the sensor's address");
    }
    if (calls[0].Error != 0) {
        check(calls.size() == 1, "New went on after a failed open");
        check(!mpu && mpu.error() == smbus::Error{.Code = calls[0].Error, .Bus = monitor::Bus},
              "a failed open reported another error");
        check(smbus::Text(mpu.error()).starts_with("open /dev/i2c-1: "),
              "a failed open's text names no file");
        check(fakebus::OpenConns() == 0, "a failed open left a connection");
        return mpu;
    }
    if (calls.size() < 2 || calls[1].Kind != Op::Write || calls[1].Reg != 0x6B || calls[1].Value != 0) {
        fail("New did not wake the device with 0 in the power register");
    }
    if (calls[1].Error != 0) {
        check(calls.size() == 3 && calls[2].Kind == Op::Close, "a failed wake-up did not close the file");
        check(!mpu && mpu.error() == smbus::Error{.Code = calls[1].Error, .Bus = -1},
              "a failed wake-up reported another error");
        const std::string text = smbus::Text(mpu.error());
        check(!text.empty() && !text.starts_with("open "), "a failed wake-up's text is wrong");
        check(fakebus::OpenConns() == 0, "a failed wake-up left the file open");
        return mpu;
    }
    check(calls.size() == 2 && mpu.has_value(), "New failed or went on although the bus did not fail");
    check(fakebus::OpenConns() == 1, "New holds no open file");
    return mpu;
}

void checkQuaternion(const filter::Quaternion& q) {
    check(finite(q.W) && finite(q.X) && finite(q.Y) && finite(q.Z), "the attitude is not finite");
    const double norm = std::sqrt(q.W * q.W + q.X * q.X + q.Y * q.Y + q.Z * q.Z);
    check(std::fabs(norm - 1) < 1e-9, "the attitude is not a unit quaternion");
}

// One run of the monitor's tick, checked step by step. shadow is the filter
// as the target expects it to be, advanced here from the bytes the bus gave.
void tick(mpu6050::MPU6050& mpu, filter::MadgwickFilter& fltr, filter::MadgwickFilter& shadow) {
    fakebus::Bus().Calls.clear();
    // Each line is copied out of the tick's buffer as it is emitted.
    std::array<report::LineBuffer, 4> copies{};
    std::array<std::string_view, 4> lines{};
    std::size_t emitted = 0;
    report::LineBuffer buf{};
    monitor::Tick(mpu, fltr, buf, [&](std::string_view line) {
        check(emitted < lines.size(), "a tick emitted more than four lines");
        lines[emitted] = {copies[emitted].data(), line.copy(copies[emitted].data(), line.size())};
        ++emitted;
    });
    check(emitted == lines.size(), "a tick emitted fewer than four lines");

    // The bus: temperature, acceleration and rate, each ending at its first
    // failure, and nothing else.
    const auto& calls = fakebus::Bus().Calls;
    std::size_t pos = 0;
    int tempErr = 0;
    int accelErr = 0;
    int gyroErr = 0;
    const auto tb = takeCall(calls, pos, TempRegs, tempErr);
    const auto ab = takeCall(calls, pos, AccelRegs, accelErr);
    const auto gb = takeCall(calls, pos, GyroRegs, gyroErr);
    check(pos == calls.size(), "a tick made transfers beyond its three calls");

    // What the lines must say: the driver's scaling of those bytes, zeros for
    // a call that failed, rates turned into rad/s.
    const double t = tempErr != 0 ? 0.0 : tempOf(tb);
    mpu6050::Axes a{};
    if (accelErr == 0) {
        const mpu6050::Axes inG = axesOf(ab, AccelLsb[static_cast<std::size_t>(rangeOf(ab[6]))]);
        a = {.X = inG.X * 9.80665, .Y = inG.Y * 9.80665, .Z = inG.Z * 9.80665};
    }
    mpu6050::Axes g{};
    if (gyroErr == 0) {
        const mpu6050::Axes dps = axesOf(gb, GyroLsb[static_cast<std::size_t>(rangeOf(gb[6]))]);
        g = {.X = dps.X * filter::DegToRad, .Y = dps.Y * filter::DegToRad, .Z = dps.Z * filter::DegToRad};
    }
    check(finite(t) && finite(a.X) && finite(a.Y) && finite(a.Z) && finite(g.X) && finite(g.Y) && finite(g.Z),
          "a reading is not finite");

    checkReadable(lines[0], view::LineKind::Temp);
    checkPrintf(lines[0],
                "Temp : %6.2f \xC2\xB0"
                "C\n",
                t);
    checkReadable(lines[1], view::LineKind::Accel);
    checkPrintf(lines[1], "Accel: X=%8.3f  Y=%8.3f  Z=%8.3f\n", a.X, a.Y, a.Z);
    checkReadable(lines[2], view::LineKind::Gyro);
    checkPrintf(lines[2], "Gyro : X=%8.3f  Y=%8.3f  Z=%8.3f\n", g.X, g.Y, g.Z);

    // The filter: one step with the rates in rad/s, the acceleration as read
    // and the monitor's step.
    const filter::Quaternion before = shadow.Quaternion;
    shadow.Update(g.X, g.Y, g.Z, a.X, a.Y, a.Z, monitor::FilterStep);
    check(fltr.Quaternion == shadow.Quaternion,
          "the tick's filter step differs from one Update with the readings");
    checkQuaternion(fltr.Quaternion);
    if (a == mpu6050::Axes{}) {
        check(fltr.Quaternion == before, "an update without acceleration moved the attitude");
    }

    const filter::Euler e = fltr.Quaternion.ToEuler();
    constexpr double pi = std::numbers::pi;
    check(finite(e.Roll) && finite(e.Pitch) && finite(e.Yaw), "an angle is not finite");
    check(std::fabs(e.Roll) <= pi && std::fabs(e.Pitch) <= pi / 2 && std::fabs(e.Yaw) <= pi,
          "an angle is out of its range");
    checkReadable(lines[3], view::LineKind::Attitude);
    checkPrintf(lines[3], "Roll: %6.2f\xC2\xB0, Pitch: %6.2f\xC2\xB0, Yaw: %6.2f\xC2\xB0\n",
                e.Roll * 180 / pi, e.Pitch * 180 / pi, e.Yaw * 180 / pi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fakebus::Reset({data, size});
    {
        auto mpu = wake();
        if (mpu) {
            filter::MadgwickFilter fltr = monitor::StartFilter();
            filter::MadgwickFilter shadow = fltr;
            for (int i = 0; i < Ticks; ++i) {
                tick(*mpu, fltr, shadow);
            }
            // Odd-sized inputs end the device with Close, even-sized ones by destruction.
            if (size % 2 == 1) {
                fakebus::Bus().Calls.clear();
                const auto closed = mpu->Close();
                const auto& calls = fakebus::Bus().Calls;
                if (calls.size() != 1 || calls[0].Kind != Op::Close) {
                    fail("Close did not close the file once");
                }
                check(closed.has_value() ? calls[0].Error == 0
                                         : closed.error() == smbus::Error{.Code = calls[0].Error},
                      "Close hid, changed or made up a failure");
                check(fakebus::OpenConns() == 0, "Close left the file open");
            }
        }
    }
    check(fakebus::OpenConns() == 0, "the file is still open after the device is gone");
    check(fakebus::Bus().Misuses == 0, "a transfer or close on a connection that is not open");
    return 0;
}
