/*
 * Turns each call into i2c-dev requests on one descriptor and hands a failure back as the errno it
 * left. Open selects the address once, and both transfers select it again, so one Conn can serve
 * several addresses. Nothing is retried here.
 */
#include "smbus/smbus.hpp"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace smbus {

namespace {

// Call this straight after the failing call, before anything else can change errno.
std::unexpected<Error> lastError() { return std::unexpected(Error{.Code = errno}); }

int selectAddress(int fd, std::uint8_t addr) {
    return ::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(addr));
}

int transfer(int fd, char readWrite, std::uint8_t reg, i2c_smbus_data* data) {
    i2c_smbus_ioctl_data args{};
    args.read_write = static_cast<__u8>(readWrite);
    args.command = reg;
    args.size = I2C_SMBUS_BYTE_DATA;
    args.data = data;
    return ::ioctl(fd, I2C_SMBUS, &args);
}

}  // namespace

std::expected<void, Error> Conn::Close() {
    // Release empties the owner first, so its destructor cannot close the number again.
    const int rc = ::close(fd.Release());
    if (rc != 0) {
        return lastError();
    }
    return {};
}

std::expected<Conn, Error> Open(int bus, std::uint8_t addr) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/dev/i2c-%d", bus);
    Conn conn(posix::Fd(::open(path.data(), O_RDWR | O_CLOEXEC)));
    if (conn.Fd() < 0) {
        return std::unexpected(Error{.Code = errno, .Bus = bus});
    }
    if (selectAddress(conn.Fd(), addr) < 0) {
        // The errno is copied into the result before conn's destructor closes the file.
        return lastError();
    }
    return conn;
}

std::expected<std::uint8_t, Error> ReadByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg) {
    i2c_smbus_data data{};
    // A refused address skips the transfer, so reg is not read from a previously selected device.
    if (selectAddress(conn.Fd(), addr) < 0 || transfer(conn.Fd(), I2C_SMBUS_READ, reg, &data) < 0) {
        return lastError();
    }
    return data.byte;
}

std::expected<void, Error> WriteByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg,
                                         std::uint8_t value) {
    i2c_smbus_data data{};
    data.byte = value;
    if (selectAddress(conn.Fd(), addr) < 0 || transfer(conn.Fd(), I2C_SMBUS_WRITE, reg, &data) < 0) {
        return lastError();
    }
    return {};
}

}  // namespace smbus
