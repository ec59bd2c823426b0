// A periodic tick from the kernel's timerfd: a fixed grid counted from the
// start, with at most one tick pending (a read consumes all expirations, so
// late ticks are dropped rather than worked off).
#pragma once

#include <chrono>
#include <expected>
#include <utility>

class Ticker {
public:
    // Starts ticking every period, the first tick one period from now.
    // The error is the errno of the failed timer call.
    static std::expected<Ticker, int> Start(std::chrono::nanoseconds period);

    Ticker(Ticker&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Ticker& operator=(Ticker&&) = delete;
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;
    ~Ticker();

    // Returns at once if a tick is pending, else at the next grid point.
    void Wait() const;

private:
    explicit Ticker(int f) : fd(f) {}
    int fd = -1;
};
