/*
 * Reads the sensor through single-byte register transfers on a connection that the device object
 * owns. New opens it and wakes the device; the getters then join byte pairs into signed words and
 * scale them. A bus error is returned at once, so no further read follows it within a call.
 */
#include "mpu6050/mpu6050.hpp"

namespace mpu6050 {

std::expected<MPU6050, smbus::Error> New(int bus, std::uint8_t addr) {
    auto conn = smbus::Open(bus, addr);
    if (!conn) {
        return std::unexpected(conn.error());
    }
    if (auto woken = smbus::WriteByteData(*conn, addr, PwrMgmt1, 0x00); !woken) {
        (void)conn->Close();  // the wake-up's error is the one that matters
        return std::unexpected(woken.error());
    }
    return MPU6050(std::move(*conn), addr);
}

std::expected<void, smbus::Error> MPU6050::Close() { return conn.Close(); }

// The high byte is at reg and the low byte at reg + 1. For example, 0xFF and 0x38 join to 0xFF38,
// which is -200.
std::expected<std::int16_t, smbus::Error> MPU6050::readWord(std::uint8_t reg) {
    const auto hi = smbus::ReadByteData(conn, addr, reg);
    if (!hi) {
        return std::unexpected(hi.error());
    }
    const auto lo = smbus::ReadByteData(conn, addr, static_cast<std::uint8_t>(reg + 1));
    if (!lo) {
        return std::unexpected(lo.error());
    }
    // Big-endian two's complement: the conversion to int16_t wraps (C++20).
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((*hi << 8) | *lo));
}

std::expected<double, smbus::Error> MPU6050::GetTemp() {
    const auto raw = readWord(TempOut0);
    if (!raw) {
        return std::unexpected(raw.error());
    }
    // A raw 0 reads as 36.53 degrees Celsius, and -3400 as 26.53.
    return *raw / 340.0 + 36.53;
}

// Three consecutive words starting at firstReg, then the configuration byte
// that gives their scale. The first failure ends the call.
std::expected<Axes, smbus::Error> MPU6050::readAxes(std::uint8_t firstReg, std::uint8_t cfgReg,
                                                    double (*scaleOf)(std::uint8_t)) {
    const auto rx = readWord(firstReg);
    if (!rx) {
        return std::unexpected(rx.error());
    }
    const auto ry = readWord(static_cast<std::uint8_t>(firstReg + 2));
    if (!ry) {
        return std::unexpected(ry.error());
    }
    const auto rz = readWord(static_cast<std::uint8_t>(firstReg + 4));
    if (!rz) {
        return std::unexpected(rz.error());
    }
    const auto cfg = smbus::ReadByteData(conn, addr, cfgReg);
    if (!cfg) {
        return std::unexpected(cfg.error());
    }
    // The scale is a divisor, in counts per unit: a raw 4096 at 8192 counts gives 0.5. Reading the
    // configuration in every call lets the result follow a changed range.
    const double scale = scaleOf(*cfg);
    return Axes{.X = *rx / scale, .Y = *ry / scale, .Z = *rz / scale};
}

std::expected<Axes, smbus::Error> MPU6050::GetAccel(bool inG) {
    auto g = readAxes(AccelXOut0, AccelConfig, [](std::uint8_t cfg) { return AccelScale(cfg); });
    // The axes arrive in g; an error passes through untouched.
    if (g && !inG) {
        g->X *= StandardGravity;
        g->Y *= StandardGravity;
        g->Z *= StandardGravity;
    }
    return g;
}

// The result is in degrees per second, so a caller that needs rad/s must convert it.
std::expected<Axes, smbus::Error> MPU6050::GetGyro() {
    return readAxes(GyroXOut0, GyroConfig, [](std::uint8_t cfg) { return GyroScale(cfg); });
}

}  // namespace mpu6050
