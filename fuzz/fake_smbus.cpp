/*
 * Draws the result of each bus operation from a byte script kept in one global state. Open, the
 * register calls and Close all pass through next, which consumes script bytes, logs the transfer
 * and marks the current call failed when the outcome is an error. The log and that mark last until
 * BeginCall, so it has to run before each further driver call; Reset includes it.
 */
#include "fuzz/fake_smbus.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "smbus/smbus.hpp"

namespace fakebus {

namespace {

// The errnos an i2c-dev transfer or open can plausibly end with, and one no
// system describes.
constexpr std::array<int, 16> Errnos{EIO,   ENXIO,  EREMOTEIO, EBUSY,      ETIMEDOUT, EAGAIN, ENODEV, EINVAL,
                                     EBADF, ENOENT, EACCES,    EOPNOTSUPP, EPROTO,    EINTR,  EPERM,  4095};
// Outcomes 0xF0 to 0xFF index the 16 entries of Errnos directly, so 0xF2 gives EREMOTEIO; a lower
// bound would need a longer table.
constexpr std::uint8_t FailFrom = 0xF0;  // outcome bytes from here on fail
constexpr int FakeFd = 7;
constexpr std::size_t MaxCall = 16;

struct State {
    // A view, not a copy: the bytes must outlive every transfer drawn from them.
    std::span<const std::uint8_t> Script;
    std::size_t Pos = 0;
    std::array<Transfer, MaxCall> Log{};
    std::size_t Logged = 0;
    bool Failed = false;
    int Open = 0;
};

State state;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the fake's script

std::uint8_t nextByte() {
    if (state.Script.empty()) {
        return 0;
    }
    const std::uint8_t b = state.Script[state.Pos];
    // With an odd length the pairs shift on each pass: bytes b0 b1 b2 give (b0, b1), (b2, b0),
    // (b1, b2).
    state.Pos = (state.Pos + 1) % state.Script.size();
    return b;
}

// Draws the next transfer from the script and records it. A transfer after a
// failed one within the same call is a fault of the driver.
Transfer& next(Kind what, std::uint8_t reg) {
    // Close is exempt because a driver call may still have to release its connection after a
    // failure, as mpu6050::New does.
    if (state.Failed && what != Kind::Close) {
        Violation("a transfer after the call's first failure");
    }
    if (state.Logged == MaxCall) {
        Violation("more transfers in one call than any driver call makes");
    }
    // Both bytes are consumed even if the transfer fails, and outcome must be drawn first.
    const std::uint8_t outcome = nextByte();
    const std::uint8_t value = nextByte();
    Transfer& t = state.Log[state.Logged++];
    t = Transfer{.What = what, .Reg = reg, .Value = value, .Error = 0};
    if (outcome >= FailFrom) {
        t.Error = Errnos[outcome - FailFrom];
        state.Failed = true;
    }
    return t;
}

void checkUse(const smbus::Conn& conn, std::uint8_t addr) {
    if (conn.Fd() != FakeFd) {
        Violation("a transfer on a connection that is not open");
    }
    if (addr != 0x68) {
        Violation("a transfer to an address other than 0x68");
    }
}

}  // namespace

void Reset(std::span<const std::uint8_t> script) {
    state.Script = script;
    state.Pos = 0;
    state.Open = 0;
    BeginCall();
}

void BeginCall() {
    state.Logged = 0;
    state.Failed = false;
}

std::span<const Transfer> Calls() { return {state.Log.data(), state.Logged}; }

int OpenConnections() { return state.Open; }

void Violation(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fakebus

namespace smbus {

Conn::~Conn() {
    // Close leaves fd at -1, so a closed connection is not subtracted twice.
    if (fd >= 0) {
        --fakebus::state.Open;
    }
}

std::expected<void, Error> Conn::Close() {
    if (std::exchange(fd, -1) < 0) {
        fakebus::Violation("Close on a connection that is not open");
    }
    // The count drops before the outcome is known: a Close that reports an error has still
    // released the connection.
    --fakebus::state.Open;
    const fakebus::Transfer& t = fakebus::next(fakebus::Kind::Close, 0);
    if (t.Error != 0) {
        return std::unexpected(Error{.Code = t.Error});
    }
    return {};
}

std::expected<Conn, Error> Open(int bus, std::uint8_t addr) {
    const fakebus::Transfer& t = fakebus::next(fakebus::Kind::Open, 0);
    if (t.Error != 0) {
        return std::unexpected(Error{.Code = t.Error, .Bus = bus});
    }
    if (addr != 0x68) {
        fakebus::Violation("open selects an address other than 0x68");
    }
    // Only a successful open is counted, so a failed one leaves nothing to release.
    ++fakebus::state.Open;
    return Conn(fakebus::FakeFd);
}

std::expected<std::uint8_t, Error> ReadByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg) {
    fakebus::checkUse(conn, addr);
    const fakebus::Transfer& t = fakebus::next(fakebus::Kind::Read, reg);
    if (t.Error != 0) {
        return std::unexpected(Error{.Code = t.Error});
    }
    return t.Value;
}

std::expected<void, Error> WriteByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg,
                                         std::uint8_t value) {
    fakebus::checkUse(conn, addr);
    fakebus::Transfer& t = fakebus::next(fakebus::Kind::Write, reg);
    // The log has to show the byte sent, so it replaces the scripted one, even when the write
    // fails.
    t.Value = value;
    if (t.Error != 0) {
        return std::unexpected(Error{.Code = t.Error});
    }
    return {};
}

}  // namespace smbus
