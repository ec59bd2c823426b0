/*
 * Start creates and arms a monotonic kernel timer, and Wait blocks in a read until it has expired
 * at least once.
 */
#include "posix/ticker.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace posix {

std::expected<Ticker, int> Ticker::Start(std::chrono::nanoseconds period) {
    Fd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
    if (!fd) {
        return std::unexpected(errno);
    }
    // tv_nsec must stay below one second, so 1500 ms is split into 1 s and 500000000 ns.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(period);
    const timespec interval{.tv_sec = secs.count(), .tv_nsec = (period - secs).count()};
    // it_value sets the first tick. Zero there would disarm the timer, so the period must be above
    // zero.
    const itimerspec schedule{.it_interval = interval, .it_value = interval};
    if (::timerfd_settime(fd.Get(), 0, &schedule, nullptr) != 0) {
        return std::unexpected(errno);
    }
    return Ticker(std::move(fd));
}

void Ticker::Wait() const {
    // The count of expirations is dropped on purpose: missed ticks are not
    // made up for.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd.Get(), &expirations, sizeof expirations);
}

}  // namespace posix
