#include "smbus/fake/fake_bus.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "smbus/smbus.hpp"

namespace fakebus {

namespace {

// Descriptors the fake hands out start here, far above what anything else in
// a test process opens, so a number it closed is only ever reused by itself.
constexpr int FirstFd = 900;

struct Conns {
    std::vector<int> Fds;  // handed out and not closed through Close
};

Conns& conns() {
    static Conns all;
    return all;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// Drops the descriptors the program has closed by destroying their owner.
void prune() {
    std::erase_if(conns().Fds, [](int fd) { return !isOpen(fd); });
}

// A descriptor the fake handed out and that was not closed through Close (a
// destroyed owner cannot be used any more, so no system call is needed here).
bool isOurs(int fd) { return fd >= 0 && std::ranges::count(conns().Fds, fd) == 1; }

std::uint8_t nextScriptByte() {
    State& s = Bus();
    const std::uint8_t b = s.Script[s.ScriptPos];
    s.ScriptPos = (s.ScriptPos + 1) % s.Script.size();
    return b;
}

// Decides the call's outcome, records it and returns it.
Call outcome(Call call) {
    State& s = Bus();
    if (!s.Script.empty()) {
        const std::uint8_t result = nextScriptByte();
        const std::uint8_t byte = nextScriptByte();
        if (call.Kind == Op::Read) {
            call.Value = byte;
        }
        if (result >= FailFrom) {
            call.Error = ScriptErrnos[result - FailFrom];
        }
    } else {
        if (call.Kind == Op::Read) {
            call.Value = s.Regs[call.Reg];
        }
        if (static_cast<int>(s.Calls.size()) == s.FailAt) {
            call.Error = s.FailCode;
        }
    }
    if (call.Error != 0 && call.Kind == Op::Read) {
        call.Value = 0;
    }
    if (s.Record) {
        s.Calls.push_back(call);
    }
    return call;
}

}  // namespace

State& Bus() {
    static State state;
    return state;
}

void Reset() { Bus() = State{}; }

void Reset(std::span<const std::uint8_t> script) {
    Reset();
    Bus().Script = script;
}

int OpenConns() {
    prune();
    return static_cast<int>(conns().Fds.size());
}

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

}  // namespace fakebus

namespace smbus {

using fakebus::Op;

std::expected<void, Error> Conn::Close() {
    const int released = fd.Release();
    if (!fakebus::isOurs(released)) {
        ++fakebus::Bus().Misuses;
    } else {
        std::erase(fakebus::conns().Fds, released);
        ::close(released);  // released even when the call reports an error
    }
    const fakebus::Call c = fakebus::outcome({.Kind = Op::Close});
    if (c.Error != 0) {
        return std::unexpected(Error{.Code = c.Error});
    }
    return {};
}

std::expected<Conn, Error> Open(int bus, std::uint8_t addr) {
    const fakebus::Call c = fakebus::outcome({.Kind = Op::Open, .Addr = addr});
    if (c.Error != 0) {
        const bool fileFailed = !fakebus::Bus().Script.empty() || fakebus::Bus().FailOpenFile;
        return std::unexpected(Error{.Code = c.Error, .Bus = fileFailed ? bus : -1});
    }
    fakebus::prune();
    const posix::Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    posix::Fd fd(::fcntl(devNull.Get(), F_DUPFD_CLOEXEC, fakebus::FirstFd));
    fakebus::conns().Fds.push_back(fd.Get());
    return Conn(std::move(fd));
}

std::expected<std::uint8_t, Error> ReadByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg) {
    if (!fakebus::isOurs(conn.Fd())) {
        ++fakebus::Bus().Misuses;
    }
    const fakebus::Call c = fakebus::outcome({.Kind = Op::Read, .Addr = addr, .Reg = reg});
    if (c.Error != 0) {
        return std::unexpected(Error{.Code = c.Error});
    }
    return c.Value;
}

std::expected<void, Error> WriteByteData(Conn& conn, std::uint8_t addr, std::uint8_t reg,
                                         std::uint8_t value) {
    if (!fakebus::isOurs(conn.Fd())) {
        ++fakebus::Bus().Misuses;
    }
    const fakebus::Call c = fakebus::outcome({.Kind = Op::Write, .Addr = addr, .Reg = reg, .Value = value});
    if (c.Error != 0) {
        return std::unexpected(Error{.Code = c.Error});
    }
    if (fakebus::Bus().Script.empty()) {
        fakebus::Bus().Regs[reg] = value;
    }
    return {};
}

}  // namespace smbus
