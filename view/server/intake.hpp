// The monitor's output from bytes to the group sinks: the bytes are cut
// into lines, the lines put together into groups, each group given its
// arrival time and judged for the sensor's health, then handed to the sinks
// (sinks.hpp). No descriptors: the server reads the bytes (input.hpp) and
// the tests and the fuzz target feed them directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>  // std::pair

#include "view/server/groups.hpp"
#include "view/server/health.hpp"
#include "view/server/sinks.hpp"
#include "view/server/status.hpp"

namespace view {

class Intake {
public:
    // toUnix turns the monotonic clock into Unix time; the groups go to
    // into, which the caller owns and reads.
    Intake(double toUnix, GroupSinks& into) : unixOffset(toUnix), sinks(into) {}

    // The input is read from now on: the first call starts the health's
    // clock (a stall is measured from it until the first group).
    void Open(double now);

    // Bytes read at monotonic time now. The groups they complete are spread
    // over the time since the previous call (at most 10 ms a group), so that
    // the plots do not show the batching of reads.
    void Feed(std::string_view data, double now);

    // A read was made at now, with or without bytes: a sample of the rate.
    void Sample(double now);

    // The input has ended: an unfinished line or group is dropped, the
    // sinks give out what they hold back.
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
    GroupSinks& sinks;

    // (time, groups) at every read, for the rate over the last second.
    static constexpr std::size_t RateSamples = 64;
    std::array<std::pair<double, std::uint64_t>, RateSamples> rates{};
    std::size_t rateNext = 0;
};

}  // namespace view
