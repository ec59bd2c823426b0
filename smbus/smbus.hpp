// A minimal SMBus client over the kernel's i2c-dev interface: one open device
// file per adapter, byte-data reads and writes, each preceded by selecting the
// device address.
//
// The functions below are declared here and defined in smbus.cpp; the driver
// tests link a recording fake in place of smbus.cpp instead.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>

#include "posix/fd.hpp"
#include "smbus/error.hpp"

namespace smbus {

// An open /dev/i2c-N. Owns the descriptor; closes it when destroyed unless
// Close was called first.
class Conn {
public:
    Conn() = default;
    explicit Conn(posix::Fd f) noexcept : fd(std::move(f)) {}

    // Closes the device file and reports close's error. The descriptor is
    // released either way.
    std::expected<void, Error> Close();

    [[nodiscard]] int Fd() const noexcept { return fd.Get(); }

private:
    posix::Fd fd;
};

// Opens "/dev/i2c-<bus>" for reading and writing and selects addr with the
// non-forcing I2C_SLAVE request.
std::expected<Conn, Error> Open(int bus, std::uint8_t addr);

// Selects addr, then one SMBus read-byte-data transfer of register reg.
std::expected<std::uint8_t, Error> ReadByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg);

// Selects addr, then one SMBus write-byte-data transfer of value to reg.
std::expected<void, Error> WriteByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg, std::uint8_t value);

}  // namespace smbus
