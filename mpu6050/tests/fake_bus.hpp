// A fake SMBus for the driver tests: the driver is linked against these
// definitions of the smbus functions instead of the i2c-dev layer. It keeps a
// 256-byte register file, records every call and can fail any one of them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fakebus {

enum class Op { Open, Read, Write, Close };

struct Call {
    Op Kind;
    std::uint8_t Addr = 0;
    std::uint8_t Reg = 0;
    std::uint8_t Value = 0;
    friend bool operator==(const Call&, const Call&) = default;
};

struct State {
    std::array<std::uint8_t, 256> Regs{};
    std::vector<Call> Calls;
    int FailAt = -1;            // index into Calls of the call that fails
    int FailCode = 0;           // its errno
    bool FailOpenFile = false;  // the failing open is the device file's (not the address selection)
    int OpenConns = 0;          // connections opened and not yet closed
};

// The one fake bus of the test process; Reset before each test.
State& Bus();
void Reset();

// Stores a big-endian word at reg, reg + 1.
void SetWord(std::uint8_t reg, std::int16_t value);

// The registers read, in order, since the last Reset or ClearCalls.
std::vector<std::uint8_t> RegsRead();

}  // namespace fakebus
