/*
 * Replaces the I2C layer with an in-memory one by defining the smbus functions over a single
 * shared state. Opens, transfers and explicit closes first pass through record, which logs the
 * call and tells whether it is the one chosen to fail. A failing call returns the configured error
 * and leaves the registers untouched, while a successful transfer works on the register array.
 * Opening, closing and destroying connections keep the count of open ones.
 */
#include "mpu6050/tests/fake_bus.hpp"

#include "smbus/smbus.hpp"

namespace fakebus {

State& Bus() {
    static State state;
    return state;
}

void Reset() { Bus() = State{}; }

// The unsigned cast keeps the two's complement bits: -200 becomes 0xFF38, stored as 0xFF then
// 0x38.
void SetWord(std::uint8_t reg, std::int16_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    Bus().Regs[reg] = static_cast<std::uint8_t>(word >> 8);
    Bus().Regs[static_cast<std::uint8_t>(reg + 1)] = static_cast<std::uint8_t>(word & 0xFF);
}

std::vector<std::uint8_t> RegsRead() {
    std::vector<std::uint8_t> regs;
    for (const Call& c : Bus().Calls) {
        if (c.Kind == Op::Read) {
            regs.push_back(c.Reg);
        }
    }
    return regs;
}

namespace {
// Records the call; true if it is the one set to fail.
bool record(Call call) {
    // Logged before the comparison, so a failing call is in the list too, and FailAt counts from
    // the last clearing of the list.
    Bus().Calls.push_back(call);
    return static_cast<int>(Bus().Calls.size()) - 1 == Bus().FailAt;
}
constexpr int FakeFd = 1000;
}  // namespace

}  // namespace fakebus

namespace smbus {

using fakebus::Bus;
using fakebus::Op;

Conn::~Conn() {
    if (fd >= 0) {
        --Bus().OpenConns;
    }
}

std::expected<void, Error> Conn::Close() {
    const bool fail = fakebus::record({.Kind = Op::Close});
    // Setting fd to -1 keeps a second Close or the destructor from lowering the count again.
    if (std::exchange(fd, -1) >= 0) {
        --Bus().OpenConns;  // released even when close reports an error
    }
    if (fail) {
        return std::unexpected(Error{.Code = Bus().FailCode});
    }
    return {};
}

std::expected<Conn, Error> Open(int bus, std::uint8_t addr) {
    if (fakebus::record({.Kind = Op::Open, .Addr = addr})) {
        return std::unexpected(Error{.Code = Bus().FailCode, .Bus = Bus().FailOpenFile ? bus : -1});
    }
    ++Bus().OpenConns;
    return Conn(fakebus::FakeFd);
}

std::expected<std::uint8_t, Error> ReadByteData(Conn& /*conn*/, std::uint8_t addr, std::uint8_t reg) {
    if (fakebus::record({.Kind = Op::Read, .Addr = addr, .Reg = reg})) {
        return std::unexpected(Error{.Code = Bus().FailCode});
    }
    return Bus().Regs[reg];
}

std::expected<void, Error> WriteByteData(Conn& /*conn*/, std::uint8_t addr, std::uint8_t reg,
                                         std::uint8_t value) {
    if (fakebus::record({.Kind = Op::Write, .Addr = addr, .Reg = reg, .Value = value})) {
        return std::unexpected(Error{.Code = Bus().FailCode});
    }
    Bus().Regs[reg] = value;
    return {};
}

}  // namespace smbus
