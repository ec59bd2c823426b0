// Driver for the MPU-6050 six-axis inertial sensor on an SMBus adapter.
//
// Every byte is its own SMBus read-byte-data transfer; 16-bit values are
// big-endian register pairs, high byte first. The full-scale range is read
// from the device on every call and never changed.
#pragma once

#include <cstdint>
#include <expected>

#include "smbus/smbus.hpp"

namespace mpu6050 {

// Registers; the 0 suffix names the high byte of a pair whose low byte follows.
inline constexpr std::uint8_t GyroConfig = 0x1B;
inline constexpr std::uint8_t AccelConfig = 0x1C;
inline constexpr std::uint8_t AccelXOut0 = 0x3B;
inline constexpr std::uint8_t AccelYOut0 = 0x3D;
inline constexpr std::uint8_t AccelZOut0 = 0x3F;
inline constexpr std::uint8_t TempOut0 = 0x41;
inline constexpr std::uint8_t GyroXOut0 = 0x43;
inline constexpr std::uint8_t GyroYOut0 = 0x45;
inline constexpr std::uint8_t GyroZOut0 = 0x47;
inline constexpr std::uint8_t PwrMgmt1 = 0x6B;

// Full-scale codes, bits 4..3 of the configuration registers.
inline constexpr std::uint8_t FullScaleMask = 0x18;
inline constexpr std::uint8_t AccelRange2G = 0x00;
inline constexpr std::uint8_t AccelRange4G = 0x08;
inline constexpr std::uint8_t AccelRange8G = 0x10;
inline constexpr std::uint8_t AccelRange16G = 0x18;
inline constexpr std::uint8_t GyroRange250 = 0x00;
inline constexpr std::uint8_t GyroRange500 = 0x08;
inline constexpr std::uint8_t GyroRange1000 = 0x10;
inline constexpr std::uint8_t GyroRange2000 = 0x18;

inline constexpr double StandardGravity = 9.80665;  // m/s² per g

// LSB per g (accelerometer) and per °/s (gyroscope) for a configuration byte.
constexpr double AccelScale(std::uint8_t cfg) {
    switch (cfg & FullScaleMask) {
        case AccelRange4G: return 8192;
        case AccelRange8G: return 4096;
        case AccelRange16G: return 2048;
        default: return 16384;
    }
}
constexpr double GyroScale(std::uint8_t cfg) {
    switch (cfg & FullScaleMask) {
        case GyroRange500: return 65.5;
        case GyroRange1000: return 32.8;
        case GyroRange2000: return 16.4;
        default: return 131;
    }
}

struct Axes {
    double X = 0;
    double Y = 0;
    double Z = 0;
    friend bool operator==(const Axes&, const Axes&) = default;
};

class MPU6050;

// Opens /dev/i2c-<bus>, selects addr and wakes the device (PwrMgmt1 = 0).
// Nothing else is written to the device. A failed wake-up closes the file.
std::expected<MPU6050, smbus::Error> New(int bus, std::uint8_t addr);

// One opened and awake device. Owns its connection: Close releases it, and so
// does destruction if Close was not called.
class MPU6050 {
public:
    // Closes the connection and reports close's error.
    std::expected<void, smbus::Error> Close();

    // Die temperature in °C (2 transfers).
    std::expected<double, smbus::Error> GetTemp();

    // Acceleration in g when inG is true, else in m/s² (7 transfers).
    std::expected<Axes, smbus::Error> GetAccel(bool inG);

    // Angular rate in °/s (7 transfers).
    std::expected<Axes, smbus::Error> GetGyro();

private:
    friend std::expected<MPU6050, smbus::Error> New(int bus, std::uint8_t addr);
    MPU6050(smbus::Conn c, std::uint8_t a) noexcept : conn(std::move(c)), addr(a) {}

    std::expected<std::int16_t, smbus::Error> readWord(std::uint8_t reg);
    std::expected<Axes, smbus::Error> readAxes(std::uint8_t firstReg, std::uint8_t cfgReg,
                                               double (*scaleOf)(std::uint8_t));

    smbus::Conn conn;
    std::uint8_t addr;
};

}  // namespace mpu6050
