// A fake SMBus for the driver's unit tests, the fuzz target and the
// micro-benchmarks: linked in place of smbus/smbus.cpp, it answers the same
// functions from memory. Each transfer's outcome comes either from a 256-byte
// register file (with one call that can be set to fail) or from a script of
// (outcome, byte) pairs. Every call is recorded. The connections it opens are
// real descriptors (of /dev/null), so the program's descriptor owner really
// closes them and OpenConns() sees what is still open.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

namespace fakebus {

enum class Op : std::uint8_t { Open, Read, Write, Close };

struct Call {
    Op Kind = Op::Read;
    std::uint8_t Addr = 0;   // address selected (Open, Read, Write)
    std::uint8_t Reg = 0;    // register (Read, Write)
    std::uint8_t Value = 0;  // byte returned by a Read or sent by a Write
    int Error = 0;           // errno the call failed with, 0 for success
    friend bool operator==(const Call&, const Call&) = default;
};

struct State {
    std::array<std::uint8_t, 256> Regs{};  // register file: reads return it, writes store into it

    // Scripted outcomes: when not empty, every call takes the next two bytes,
    // cyclically: an outcome (FailFrom and above fail with ScriptErrnos[outcome
    // - FailFrom], anything else succeeds) and the byte a read returns.
    std::span<const std::uint8_t> Script;
    std::size_t ScriptPos = 0;

    // Without a script: the call at this index into Calls fails with FailCode;
    // a failing Open is the device file's (an error naming the bus) when
    // FailOpenFile is set, the address selection's otherwise.
    int FailAt = -1;
    int FailCode = 0;
    bool FailOpenFile = false;

    bool Record = true;       // append every call to Calls
    std::vector<Call> Calls;  // what the driver did, in order
    int Misuses = 0;          // transfers or closes on a connection that is not open
};

inline constexpr std::uint8_t FailFrom = 0xF0;
// The errnos an i2c-dev transfer or open can plausibly end with, and one that
// no system describes.
inline constexpr std::array<int, 16> ScriptErrnos{EIO,    ENXIO,  EREMOTEIO, EBUSY,  ETIMEDOUT, EAGAIN,
                                                  ENODEV, EINVAL, EBADF,     ENOENT, EACCES,    EOPNOTSUPP,
                                                  EPROTO, EINTR,  EPERM,     4095};

// The one fake bus of the process.
State& Bus();

// Forgets everything (registers, calls, failures, script); connections still
// open stay counted.
void Reset();

// As Reset, then outcomes come from script (empty: every call succeeds with 0).
void Reset(std::span<const std::uint8_t> script);

// Connections opened and neither closed nor destroyed.
int OpenConns();

// Stores a big-endian word at reg, reg + 1.
void SetWord(std::uint8_t reg, std::int16_t value);

// The registers read, in order, as recorded in Calls.
std::vector<std::uint8_t> RegsRead();

}  // namespace fakebus
