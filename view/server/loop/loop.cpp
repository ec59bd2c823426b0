/*
 * Waits on one epoll set and hands each event to its callback by the 64-bit tag stored with the
 * descriptor. Tags below TagClient index the table of registrations; the others carry a client's
 * slot and connection number. Open must succeed before descriptors are added or Run is called. Run
 * then alternates between waiting, the period's callback when due, and the events, on one thread,
 * so a slow callback delays all the others. Stop, called from a callback, ends it.
 */
#include "view/server/loop/loop.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "posix/error.hpp"

namespace view {

namespace {

// epoll tags: a registration's index, then one per client slot, with the
// slot's connection number in the high half.
constexpr std::uint64_t TagClient = 16;
static_assert(Loop::Registrations <= TagClient, "registrations and clients have tags of their own");

// Slot 3 on its connection 2 gives 19 in the low half and 2 in the high half; dispatch takes them
// apart again. The low half must not overflow into the connection number.
std::uint64_t clientTag(std::size_t slot, std::uint32_t connection) {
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

Loop::Registration* Loop::find(int fd) {
    const auto r = std::ranges::find_if(registered, [fd](const Registration& k) { return k.Fd == fd; });
    return r == registered.end() ? nullptr : &*r;
}

std::expected<void, std::string> Loop::Watch(int fd, std::uint32_t flags, ReadyCallback on, void* owner) {
    // A free entry is one whose Fd is -1, so this finds the first unused place.
    Registration* r = find(-1);
    if (r == nullptr) {
        return std::unexpected("epoll: more than " + std::to_string(Registrations) +
                               " descriptors registered");
    }
    // The tag is the entry's index. The entry is filled only once epoll has accepted fd, so a
    // failure leaves it free.
    epoll_event ev{.events = flags, .data = {.u64 = static_cast<std::uint64_t>(r - registered.data())}};
    if (::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        return std::unexpected(lastError("epoll"));
    }
    *r = {.Fd = fd, .On = on, .Owner = owner};
    return {};
}

bool Loop::Change(int fd, std::uint32_t flags, ReadyCallback on, void* owner) {
    Registration* r = find(fd);
    if (r == nullptr) {
        return Watch(fd, flags, on, owner).has_value();
    }
    *r = {.Fd = fd, .On = on, .Owner = owner};
    epoll_event ev{.events = flags, .data = {.u64 = static_cast<std::uint64_t>(r - registered.data())}};
    // Closing the last reference to a descriptor removes it from the epoll set while the table
    // still lists its number. MOD then fails with ENOENT, and ADD puts the new descriptor in under
    // the same tag.
    return ::epoll_ctl(epoll.Get(), EPOLL_CTL_MOD, fd, &ev) == 0 ||
           (errno == ENOENT && ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) == 0);
}

void Loop::Forget(int fd) {
    if (Registration* r = find(fd)) {
        ::epoll_ctl(epoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
        *r = {};
    }
}

void Loop::Clients(ClientCallback on, void* owner) {
    onClient = on;
    clientOwner = owner;
}

bool Loop::WatchClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection) {
    epoll_event ev{.events = flags, .data = {.u64 = clientTag(slot, connection)}};
    return ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) == 0;
}

void Loop::ChangeClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection) {
    epoll_event ev{.events = flags, .data = {.u64 = clientTag(slot, connection)}};
    ::epoll_ctl(epoll.Get(), EPOLL_CTL_MOD, fd, &ev);
}

void Loop::Periods(PeriodCallback on, void* owner) {
    onPeriod = on;
    periodOwner = owner;
}

void Loop::Stop(std::expected<void, std::string> result) {
    // The first result stands: a later Stop in the same wake-up cannot replace an error with
    // success.
    if (!stopped) {
        stopped = std::move(result);
    }
}

void Loop::dispatch(const epoll_event& ev, double now) {
    const std::uint64_t tag = ev.data.u64;
    if (tag < TagClient) {
        // Forgotten earlier in the same wake-up: its event is left over.
        if (const Registration& r = registered[tag]; r.On != nullptr) {
            r.On(r.Owner, ev.events, now);
        }
        return;
    }
    if (onClient != nullptr) {
        onClient(clientOwner,
                 ClientEvent{.Slot = static_cast<std::size_t>((tag & 0xFFFF'FFFF) - TagClient),
                             .Connection = static_cast<std::uint32_t>(tag >> 32),
                             .Flags = ev.events},
                 now);
    }
}

std::expected<void, std::string> Loop::Run() {
    while (!stopped) {
        const double wait = next - MonotonicNow();
        // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the loop would
        // spin until the period began.
        const int timeout = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));  // ms
        const int n = ::epoll_wait(epoll.Get(), events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(lastError("epoll"));
        }
        const double now = MonotonicNow();
        // With next at 10.000, waking at 10.002 sets 10.030, still on the grid. Waking at 10.100
        // sets 10.115, so missed periods are not made up in a burst.
        if (now >= next) {
            // On a grid; a period missed (the machine was busy) is skipped.
            next = std::max(next + Period, now + Period / 2);
            if (onPeriod != nullptr) {
                onPeriod(periodOwner, now);
            }
        }
        // A stop, from the period's callback too, leaves the rest of the batch undelivered.
        for (int i = 0; i < n && !stopped; ++i) {
            dispatch(events[static_cast<std::size_t>(i)], now);
        }
    }
    return *stopped;
}

}  // namespace view
