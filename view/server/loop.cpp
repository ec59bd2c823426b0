/*
 * Wraps one epoll set and a periodic deadline. Descriptors are registered with a 64-bit tag, Wait
 * returns the raw events with a note of whether a period began, and Decode turns each tag back
 * into its source, slot and connection. Open must come first, since it creates the set and fixes
 * the first deadline.
 */
#include "view/server/loop.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "posix/error.hpp"

namespace view {

namespace {

// epoll tags: the loop's own descriptors, then one per client slot, with the
// slot's connection number in the high half.
constexpr std::uint64_t TagInput = 0;
constexpr std::uint64_t TagListen = 1;
constexpr std::uint64_t TagSignals = 2;
constexpr std::uint64_t TagBroker = 3;
// Slots count from here, above the loop's own tags, so that even slot 0 of connection 0 cannot be
// mistaken for one of them.
constexpr std::uint64_t TagClient = 16;

std::uint64_t tagOf(Source from) {
    switch (from) {
        case Source::Input: return TagInput;
        case Source::Listener: return TagListen;
        case Source::Signals: return TagSignals;
        case Source::Broker: return TagBroker;
        case Source::Client: break;
    }
    return TagClient;
}

std::uint64_t clientTag(std::size_t slot, std::uint32_t connection) {
    // Slot 2 of connection 5 gives 18 in the low half and 5 in the high half; Decode takes 16 off
    // the low half to get slot 2 back.
    return TagClient + slot + (std::uint64_t{connection} << 32);
}

std::string lastError(std::string_view what) { return std::string(what) + ": " + posix::Describe(errno); }

}  // namespace

double MonotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::expected<void, std::string> Loop::Open() {
    epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) {
        return std::unexpected(lastError("epoll"));
    }
    next = MonotonicNow() + Period;
    return {};
}

std::expected<void, std::string> Loop::Watch(int fd, std::uint32_t flags, Source from) {
    epoll_event ev{.events = flags, .data = {.u64 = tagOf(from)}};
    if (::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        return std::unexpected(lastError("epoll"));
    }
    return {};
}

void Loop::Forget(int fd) { ::epoll_ctl(epoll.Get(), EPOLL_CTL_DEL, fd, nullptr); }

bool Loop::Change(int fd, std::uint32_t flags, Source from) {
    epoll_event ev{.events = flags, .data = {.u64 = tagOf(from)}};
    // ENOENT means the set no longer holds this descriptor: closing the last reference to a file
    // removes it from epoll. It is then added again with the same tag.
    return ::epoll_ctl(epoll.Get(), EPOLL_CTL_MOD, fd, &ev) == 0 ||
           (errno == ENOENT && ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) == 0);
}

bool Loop::WatchClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection) {
    epoll_event ev{.events = flags, .data = {.u64 = clientTag(slot, connection)}};
    return ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) == 0;
}

void Loop::ChangeClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection) {
    epoll_event ev{.events = flags, .data = {.u64 = clientTag(slot, connection)}};
    ::epoll_ctl(epoll.Get(), EPOLL_CTL_MOD, fd, &ev);
}

std::expected<Wake, std::string> Loop::Wait() {
    for (;;) {
        const double wait = next - MonotonicNow();
        // Rounded up, because a wait of 0.4 ms cut to 0 would make epoll_wait return at once,
        // again and again, until the deadline.
        const int timeout = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));  // ms
        const int n = ::epoll_wait(epoll.Get(), events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0) {
            // A signal cut the wait short; the timeout is worked out afresh, so the deadline does
            // not move.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(lastError("epoll"));
        }
        // The span points into the loop's own array, so the events must be handled before the next
        // Wait overwrites them.
        Wake wake{.Now = MonotonicNow(),
                  .PeriodBegan = false,
                  .Events = std::span<const epoll_event>(events.data(), static_cast<std::size_t>(n))};
        if (wake.Now >= next) {
            wake.PeriodBegan = true;
            // On a grid; a period missed (the machine was busy) is skipped.
            next = std::max(next + Period, wake.Now + Period / 2);
        }
        return wake;
    }
}

Event Loop::Decode(const epoll_event& ev) {
    const std::uint64_t tag = ev.data.u64;
    switch (tag) {
        case TagInput: return {.From = Source::Input, .Flags = ev.events};
        case TagListen: return {.From = Source::Listener, .Flags = ev.events};
        case TagSignals: return {.From = Source::Signals, .Flags = ev.events};
        case TagBroker: return {.From = Source::Broker, .Flags = ev.events};
        default: break;
    }
    return {.From = Source::Client,
            .Slot = static_cast<std::size_t>((tag & 0xFFFF'FFFF) - TagClient),
            .Connection = static_cast<std::uint32_t>(tag >> 32),
            .Flags = ev.events};
}

}  // namespace view
