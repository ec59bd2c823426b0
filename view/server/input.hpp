// The monitor's output on standard input. Read once a period, as far as it
// holds data, so reading never waits for the monitor; the bytes go to the
// intake (intake.hpp), which hands every complete group to the sinks.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "view/server/intake.hpp"

namespace view {

class Input {
public:
    // tee copies every byte read to standard output; unixOffset turns the
    // monotonic clock into Unix time.
    Input(bool copyOut, double toUnix) : tee(copyOut), intake(toUnix, sinks) {}

    // Standard input is a pipe, socket or terminal, not a regular file (read
    // as it comes). A pipe, the view's own, is made non-blocking and read
    // as far as it holds data; a socket or terminal, which others may share,
    // as far as FIONREAD says.
    void SetStream(bool stream);

    // Its writer has closed it: what is left is read, then the input ends.
    void HangUp() { hungUp = true; }

    // Every group from now on is also offered to feed (--record).
    void Record(RecordFeed* feed) { sinks.Record = feed; }
    // ... and to capture (--events).
    void Capture(EventCapture* capture) { sinks.Events = capture; }

    // Reads what arrived since the last call, at monotonic time now, and
    // notes the count of groups for the input rate.
    void Read(double now);

    [[nodiscard]] bool Ended() const noexcept { return intake.Ended(); }
    // Monotonic seconds plus this are Unix seconds.
    [[nodiscard]] double ToUnix() const noexcept { return intake.ToUnix(); }
    [[nodiscard]] Status StatusAt(double now) const { return intake.StatusAt(now); }
    [[nodiscard]] Judgement SensorAt(double now) const { return intake.SensorAt(now); }
    [[nodiscard]] const RecentRows& Recent() const noexcept { return sinks.Recent; }
    [[nodiscard]] const History& Plots() const noexcept { return sinks.Plots; }
    [[nodiscard]] const Latest& Last() const noexcept { return sinks.Last; }
    [[nodiscard]] const Vibration& Shake() const noexcept { return sinks.Shake; }

private:
    void take(double now);

    bool tee;
    bool isStream = false;
    bool nonBlocking = false;  // a pipe made non-blocking: read until it is empty
    bool hungUp = false;
    // A pipe holds 64 KiB, a third of a second of the monitor's output: one
    // read a period takes it all.
    static constexpr std::size_t Chunk = std::size_t{64} * 1024;
    std::unique_ptr<std::array<char, Chunk>> chunk;  // one read's bytes, allocated at the first
    GroupSinks sinks;                                // before the intake that feeds them
    Intake intake;
};

}  // namespace view
