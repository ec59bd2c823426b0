// The monitor's output on standard input, and the copy of it on standard
// output (--tee). Read once a period, as far as it holds data, so reading
// never waits for the monitor; the bytes go to the intake (intake.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "view/server/input/intake.hpp"

namespace view {

class StdinReader {
public:
    // tee copies every byte read to standard output.
    explicit StdinReader(bool copyOut) : tee(copyOut) {}

    // Standard input is a pipe, socket or terminal, not a regular file (read
    // as it comes). A pipe, the view's own, is made non-blocking and read
    // as far as it holds data; a socket or terminal, which others may share,
    // as far as FIONREAD says.
    void SetStream(bool stream);

    // Its writer has closed it: what is left is read, then the input ends.
    void HangUp() { hungUp = true; }

    // Reads what arrived since the last call, at monotonic time now, into
    // the intake: once (a period's read), or with drain until nothing more
    // is there or the input has ended (the view is stopping: what the
    // monitor wrote before it is not lost).
    void Read(Intake& intake, double now, bool drain = false);

private:
    // One read; whether it brought bytes.
    bool take(Intake& intake, double now);

    bool tee;
    bool isStream = false;
    bool nonBlocking = false;  // a pipe made non-blocking: read until it is empty
    bool hungUp = false;
    // A pipe holds 64 KiB, a third of a second of the monitor's output: one
    // read a period takes it all.
    static constexpr std::size_t Chunk = std::size_t{64} * 1024;
    std::unique_ptr<std::array<char, Chunk>> chunk;  // one read's bytes, allocated at the first
};

}  // namespace view
