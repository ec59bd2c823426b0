// The monitor's output from bytes to the analyses: the bytes are cut into
// lines, the lines put together into groups, each group given its arrival
// time and judged for the sensor's health, then handed to the list of
// analyses (analyses.hpp). No descriptors: the server reads the bytes
// (stdin_reader.hpp) and the tests and the fuzz target feed them directly.
#pragma once

#include <string_view>

#include "view/server/analyses/analyses.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"
#include "view/server/input/status.hpp"

namespace view {

class Intake {
public:
    // toUnix turns the monotonic clock into Unix time; the groups go to
    // the analyses into, which the caller owns and reads.
    Intake(double toUnix, Analyses& into) : unixOffset(toUnix), analyses(into) {}

    // The input is read from now on: the first call starts the health's
    // clock (a stall is measured from it until the first group).
    void Open(double now);

    // Bytes read at monotonic time now. The groups they complete are spread
    // over the time since the previous call (at most 10 ms a group), so that
    // the plots do not show the batching of reads.
    void Feed(std::string_view data, double now);

    // The input has ended: an unfinished line or group is dropped, the
    // analyses give out what they hold back.
    void End();

    [[nodiscard]] bool Ended() const noexcept { return ended; }
    [[nodiscard]] double ToUnix() const noexcept { return unixOffset; }
    [[nodiscard]] Status StatusAt(double now) const;
    [[nodiscard]] Judgement SensorAt(double now) const { return health.At(now); }

private:
    double unixOffset;
    bool started = false;
    bool ended = false;
    double lastRead = 0;
    LineSplitter splitter;
    GroupAssembler assembler;
    Health health;
    Analyses& analyses;
};

}  // namespace view
