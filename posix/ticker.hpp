// A periodic tick from the kernel's timerfd: a fixed grid counted from the
// start, with at most one tick pending (a read consumes all expirations, so
// late ticks are dropped rather than worked off).
#pragma once

#include <chrono>
#include <expected>

#include "posix/fd.hpp"

namespace posix {

class Ticker {
public:
    // Starts ticking every period, the first tick one period from now.
    // The error is the errno of the failed timer call.
    static std::expected<Ticker, int> Start(std::chrono::nanoseconds period);

    // Returns at once if a tick is pending, else at the next grid point.
    void Wait() const;

    // The timer's descriptor, readable while a tick is pending (for poll or
    // epoll); Wait consumes the tick.
    [[nodiscard]] int Get() const noexcept { return fd.Get(); }

private:
    explicit Ticker(Fd f) noexcept : fd(std::move(f)) {}
    Fd fd;
};

}  // namespace posix
