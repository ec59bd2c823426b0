// Fuzz target: the monitor's whole per-tick path over a scripted bus. The
// input decides every transfer's outcome and byte (see fake_smbus.hpp); the
// target wakes the device, runs the monitor's loop for a few hundred ticks
// and checks, tick by tick, what the driver did and returned, the attitude
// filter's state and the four report lines.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <numbers>
#include <span>
#include <string>
#include <string_view>

#include "filter/madgwick.hpp"
#include "fuzz/clang_expected.hpp"
#include "fuzz/fake_smbus.hpp"
#include "mpu6050/mpu6050.hpp"
#include "smbus/error.hpp"
#include "testapp/report.hpp"

namespace {

constexpr int Bus = 1;
constexpr std::uint8_t Address = 0x68;
constexpr int Ticks = 200;
constexpr double DegToRad = 0.017453292519943295;
constexpr double Pi = 3.141592653589793;

using fakebus::Kind;
using fakebus::Violation;

void check(bool ok, const char* what) {
    if (!ok) {
        Violation(what);
    }
}

// What one driver call did on the bus, checked against the registers it must
// read in order: a prefix of them ending at the first failure, or all of
// them. Returns the bytes read; sets err to the failure's errno (0 if none).
std::array<std::uint8_t, 7> readsOf(std::span<const std::uint8_t> regs, int& err) {
    const auto calls = fakebus::Calls();
    check(!calls.empty() && calls.size() <= regs.size(),
          "a call made more or fewer transfers than it should");
    std::array<std::uint8_t, 7> bytes{};
    err = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        check(calls[i].What == Kind::Read && calls[i].Reg == regs[i], "a call read the wrong register");
        check(err == 0, "a transfer after the call's first failure");
        err = calls[i].Error;
        bytes[i] = calls[i].Value;
    }
    check(err != 0 || calls.size() == regs.size(), "a call stopped early without a failure");
    return bytes;
}

template <class T>
void checkOutcome(const std::expected<T, smbus::Error>& r, int err) {
    if (err != 0) {
        check(!r.has_value(), "a failed transfer did not fail the call");
        check(r.error() == smbus::Error{.Code = err, .Bus = -1},
              "a call reported another error than the bus");
    } else {
        check(r.has_value(), "a call failed without a failed transfer");
    }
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

// Walks one printf-style field of the given width and precision at the front
// of rest: blanks, an optional minus, digits, a point and exactly precision
// digits, as wide as width unless the number needs more.
void takeField(std::string_view& rest, std::size_t width, std::size_t precision) {
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') {
        ++i;
    }
    const std::size_t blanks = i;
    if (i < rest.size() && rest[i] == '-') {
        ++i;
    }
    const std::size_t intStart = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
        ++i;
    }
    check(i > intStart, "a field without integer digits");
    check(i - intStart == 1 || rest[intStart] != '0', "a field with a leading zero");
    check(i < rest.size() && rest[i] == '.', "a field without its decimal point");
    ++i;
    const std::size_t fracStart = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
        ++i;
    }
    check(i - fracStart == precision, "a field with the wrong number of decimals");
    check(blanks == 0 ? i >= width : i == width, "a field of the wrong width");
    rest.remove_prefix(i);
}

void takeText(std::string_view& rest, std::string_view text) {
    check(rest.starts_with(text), "a report line with the wrong text around its numbers");
    rest.remove_prefix(text.size());
}

// A line of text and fields, ending in a line feed, one field per '%'.
void checkShape(std::string_view line, std::span<const std::string_view> texts, std::size_t width,
                std::size_t precision) {
    check(line.ends_with('\n') && line.find('\n') == line.size() - 1,
          "a report line without one final line feed");
    std::string_view rest = line;
    takeText(rest, texts[0]);
    for (std::size_t i = 1; i < texts.size(); ++i) {
        takeField(rest, width, precision);
        takeText(rest, texts[i]);
    }
    check(rest.empty(), "a report line with trailing text");
}

// The line must also be exactly what printf makes of the same values.
template <class... Values>
void checkPrintf(std::string_view line, const char* format, Values... values) {
    std::array<char, 2 * report::LineCapacity> expected{};
    const int n = std::snprintf(expected.data(), expected.size(), format, values...);
    check(n > 0 && std::string_view(expected.data(), static_cast<std::size_t>(n)) == line,
          "a report line differs from printf's");
}

const std::array<std::string_view, 2> TempTexts{"Temp : ",
                                                " \xC2\xB0"
                                                "C\n"};
const std::array<std::string_view, 4> AccelTexts{"Accel: X=", "  Y=", "  Z=", "\n"};
const std::array<std::string_view, 4> GyroTexts{"Gyro : X=", "  Y=", "  Z=", "\n"};
const std::array<std::string_view, 4> AttitudeTexts{
    "Roll: ", "\xC2\xB0, Pitch: ", "\xC2\xB0, Yaw: ", "\xC2\xB0\n"};

constexpr std::array<std::uint8_t, 2> TempRegs{0x41, 0x42};
constexpr std::array<std::uint8_t, 7> AccelRegs{0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x1C};
constexpr std::array<std::uint8_t, 7> GyroRegs{0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x1B};
constexpr std::array<double, 4> AccelLsb{16384, 8192, 4096, 2048};
constexpr std::array<double, 4> GyroLsb{131, 65.5, 32.8, 16.4};

// Wakes the device and checks what New did: open, then the single write of 0
// to the power register; on a failed wake-up the file is closed again.
std::expected<mpu6050::MPU6050, smbus::Error> wake() {
    fakebus::BeginCall();
    auto mpu = mpu6050::New(Bus, Address);
    const auto calls = fakebus::Calls();
    check(!calls.empty() && calls[0].What == Kind::Open, "New did not start by opening the bus");
    if (calls[0].Error != 0) {
        check(calls.size() == 1, "New went on after a failed open");
        check(!mpu && mpu.error() == smbus::Error{.Code = calls[0].Error, .Bus = Bus},
              "a failed open reported another error");
        check(smbus::Text(mpu.error()).starts_with("open /dev/i2c-1: "),
              "a failed open's text names no file");
        check(fakebus::OpenConnections() == 0, "a failed open left a connection");
        return mpu;
    }
    check(calls.size() >= 2 && calls[1].What == Kind::Write && calls[1].Reg == 0x6B && calls[1].Value == 0,
          "New did not wake the device with 0 in the power register");
    if (calls[1].Error != 0) {
        check(calls.size() == 3 && calls[2].What == Kind::Close, "a failed wake-up did not close the file");
        check(!mpu && mpu.error() == smbus::Error{.Code = calls[1].Error, .Bus = -1},
              "a failed wake-up reported another error");
        const std::string text = smbus::Text(mpu.error());
        check(!text.empty() && !text.starts_with("open "), "a failed wake-up's text is wrong");
        check(fakebus::OpenConnections() == 0, "a failed wake-up left the file open");
        return mpu;
    }
    check(calls.size() == 2 && mpu.has_value(), "New failed or went on although the bus did not fail");
    check(fakebus::OpenConnections() == 1, "New holds no open file");
    return mpu;
}

void checkQuaternion(const filter::Quaternion& q) {
    check(finite(q.W) && finite(q.X) && finite(q.Y) && finite(q.Z), "the attitude is not finite");
    const double norm = std::sqrt(q.W * q.W + q.X * q.X + q.Y * q.Y + q.Z * q.Z);
    check(std::fabs(norm - 1) < 1e-9, "the attitude is not a unit quaternion");
}

// One tick of the monitor's loop, as main runs it, with every step checked.
void tick(mpu6050::MPU6050& mpu, filter::MadgwickFilter& fltr) {
    int err = 0;

    fakebus::BeginCall();
    const auto temp = mpu.GetTemp();
    const auto tb = readsOf(TempRegs, err);
    checkOutcome(temp, err);
    check(err != 0 || *temp == tempOf(tb), "the temperature is not raw / 340 + 36.53");

    fakebus::BeginCall();
    const auto accel = mpu.GetAccel(false);
    const auto ab = readsOf(AccelRegs, err);
    checkOutcome(accel, err);
    if (err == 0) {
        const mpu6050::Axes g = axesOf(ab, AccelLsb[static_cast<std::size_t>(rangeOf(ab[6]))]);
        const mpu6050::Axes want{.X = g.X * 9.80665, .Y = g.Y * 9.80665, .Z = g.Z * 9.80665};
        check(*accel == want, "the acceleration is not raw / LSB per g * 9.80665");
    }

    fakebus::BeginCall();
    const auto gyro = mpu.GetGyro();
    const auto gb = readsOf(GyroRegs, err);
    checkOutcome(gyro, err);
    check(err != 0 || *gyro == axesOf(gb, GyroLsb[static_cast<std::size_t>(rangeOf(gb[6]))]),
          "the angular rate is not raw / LSB per degree/s");

    // The monitor goes on with zeros for whatever failed.
    const double t = temp.value_or(0.0);
    const mpu6050::Axes a = accel.value_or(mpu6050::Axes{});
    const mpu6050::Axes dps = gyro.value_or(mpu6050::Axes{});
    const mpu6050::Axes g{.X = dps.X * DegToRad, .Y = dps.Y * DegToRad, .Z = dps.Z * DegToRad};
    check(finite(t) && finite(a.X) && finite(a.Y) && finite(a.Z) && finite(g.X) && finite(g.Y) && finite(g.Z),
          "a reading is not finite");

    report::LineBuffer buf{};
    const std::string_view tl = report::TempLine(buf, t);
    checkShape(tl, TempTexts, 6, 2);
    checkPrintf(tl,
                "Temp : %6.2f \xC2\xB0"
                "C\n",
                t);

    const std::string_view al = report::AccelLine(buf, a);
    checkShape(al, AccelTexts, 8, 3);
    checkPrintf(al, "Accel: X=%8.3f  Y=%8.3f  Z=%8.3f\n", a.X, a.Y, a.Z);

    const std::string_view gl = report::GyroLine(buf, g);
    checkShape(gl, GyroTexts, 8, 3);
    checkPrintf(gl, "Gyro : X=%8.3f  Y=%8.3f  Z=%8.3f\n", g.X, g.Y, g.Z);

    const filter::Quaternion before = fltr.Quaternion;
    fltr.Update(g.X, g.Y, g.Z, a.X, a.Y, a.Z, 0.00125);
    checkQuaternion(fltr.Quaternion);
    if (a == mpu6050::Axes{}) {
        check(fltr.Quaternion == before, "an update without acceleration moved the attitude");
    }

    const filter::Euler e = fltr.Quaternion.ToEuler();
    check(finite(e.Roll) && finite(e.Pitch) && finite(e.Yaw), "an angle is not finite");
    check(std::fabs(e.Roll) <= Pi && std::fabs(e.Pitch) <= Pi / 2 && std::fabs(e.Yaw) <= Pi,
          "an angle is out of its range");
    const double roll = report::ToDegrees(e.Roll);
    const double pitch = report::ToDegrees(e.Pitch);
    const double yaw = report::ToDegrees(e.Yaw);
    check(roll == e.Roll * 180 / Pi && pitch == e.Pitch * 180 / Pi && yaw == e.Yaw * 180 / Pi,
          "degrees are not rad * 180 / pi");

    const std::string_view el = report::AttitudeLine(buf, roll, pitch, yaw);
    checkShape(el, AttitudeTexts, 6, 2);
    checkPrintf(el, "Roll: %6.2f\xC2\xB0, Pitch: %6.2f\xC2\xB0, Yaw: %6.2f\xC2\xB0\n", roll, pitch, yaw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(report::DegToRad == DegToRad && std::numbers::pi == Pi);
    fakebus::Reset({data, size});
    {
        auto mpu = wake();
        if (mpu) {
            filter::MadgwickFilter fltr{.Quaternion = {.W = 1, .X = 0, .Y = 0, .Z = 0}, .Beta = 0.01};
            for (int i = 0; i < Ticks; ++i) {
                tick(*mpu, fltr);
            }
            // Odd-sized inputs end the device with Close, even-sized ones by destruction.
            if (size % 2 == 1) {
                fakebus::BeginCall();
                const auto closed = mpu->Close();
                const auto calls = fakebus::Calls();
                check(calls.size() == 1 && calls[0].What == Kind::Close, "Close did not close the file once");
                check(closed.has_value() ? calls[0].Error == 0
                                         : closed.error() == smbus::Error{.Code = calls[0].Error},
                      "Close hid, changed or made up a failure");
                check(fakebus::OpenConnections() == 0, "Close left the file open");
            }
        }
    }
    check(fakebus::OpenConnections() == 0, "the file is still open after the device is gone");
    return 0;
}
