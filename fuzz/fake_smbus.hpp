// A scripted SMBus for the fuzz target: the fuzzer's input decides, transfer by
// transfer, whether it fails, with which errno, and which byte a read returns.
// Linked in place of smbus/smbus.cpp. It also records what each driver call
// did, and stops the process on a transfer after a failure within one call or
// on any use of a released connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fakebus {

enum class Kind : std::uint8_t { Open, Read, Write, Close };

struct Transfer {
    Kind What = Kind::Read;
    std::uint8_t Reg = 0;    // register for Read and Write
    std::uint8_t Value = 0;  // byte returned by a Read or sent by a Write
    int Error = 0;           // errno it failed with, 0 for success
};

// Starts over with a new script. The script is read cyclically, two bytes a
// transfer (outcome, value); an empty script makes every transfer succeed
// with 0.
void Reset(std::span<const std::uint8_t> script);

// Starts recording a new driver call.
void BeginCall();

// Everything done since BeginCall, in order.
std::span<const Transfer> Calls();

// Connections opened and not yet released (closed or destroyed).
int OpenConnections();

// Reports a broken invariant on standard error and aborts, so the fuzzer keeps
// the input that led here.
[[noreturn]] void Violation(const char* what);

}  // namespace fakebus
