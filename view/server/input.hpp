// The monitor's output on standard input. Read once a period, as far as it
// holds data, so reading never waits for the monitor; every complete group
// goes into the recording, the plot history and the latest values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "view/server/frame.hpp"
#include "view/server/groups.hpp"
#include "view/server/health.hpp"
#include "view/server/history.hpp"
#include "view/server/recent_rows.hpp"

namespace view {

class Input {
public:
    // tee copies every byte read to standard output; unixOffset turns the
    // monotonic clock into Unix time.
    Input(bool copyOut, double toUnix) : tee(copyOut), unixOffset(toUnix) {}

    // Standard input is a pipe, socket or terminal (read as far as FIONREAD
    // says), not a regular file (read as it comes).
    void SetStream(bool stream) { isStream = stream; }

    // Its writer has closed it: what is left is read, then the input ends.
    void HangUp() { hungUp = true; }

    // Reads what arrived since the last call, at monotonic time now, and
    // notes the count of groups for the input rate.
    void Read(double now);

    [[nodiscard]] bool Ended() const noexcept { return ended; }
    [[nodiscard]] Status StatusAt(double now) const;
    [[nodiscard]] Judgement SensorAt(double now) const { return health.At(now); }
    [[nodiscard]] const RecentRows& Recent() const noexcept { return recent; }
    [[nodiscard]] const History& Plots() const noexcept { return history; }
    [[nodiscard]] const Latest& Last() const noexcept { return latest; }

private:
    void take(double now);
    void end();

    bool tee;
    double unixOffset;
    bool isStream = false;
    bool hungUp = false;
    bool ended = false;
    double lastRead = 0;
    // A pipe holds 64 KiB, a third of a second of the monitor's output: one
    // read a period takes it all.
    static constexpr std::size_t Chunk = std::size_t{64} * 1024;
    std::unique_ptr<std::array<char, Chunk>> chunk;  // one read's bytes, allocated at the first
    Health health;
    bool started = false;  // health's clock starts at the first read
    LineSplitter splitter;
    GroupAssembler assembler;
    RecentRows recent;
    History history;
    Latest latest;

    // (time, groups) at every read, for the rate over the last second.
    static constexpr std::size_t RateSamples = 64;
    std::array<std::pair<double, std::uint64_t>, RateSamples> rates{};
    std::size_t rateNext = 0;
};

}  // namespace view
