// The view's event loop, and nothing else: one epoll set whose events carry
// a tag (the loop's own descriptors, or a client's slot and connection
// number), the period that paces the loop, and the decoding of what woke
// it. What is done about each event is the server's (server.cpp) and the
// connections' (connections.hpp).
#pragma once

#include <sys/epoll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "posix/fd.hpp"

namespace view {

// The loop's clock: every 30 ms it reads what the monitor wrote since and
// sends each live client what is new (33 messages a second, a group reaches
// a browser within 30 ms of its arrival). Standard input is not watched for
// data: that would wake the loop at every line the monitor writes. Each
// period costs a wake-up and a send a client, so the period is what sets
// the view's CPU time beside the monitor's. The wake-up is epoll_wait's own
// timeout rather than a timer descriptor: one system call fewer a period.
inline constexpr double Period = 0.030;  // s

// Monotonic seconds.
double MonotonicNow();

// What an event is about.
enum class Source : std::uint8_t { Input, Listener, Signals, Broker, Client };

struct Event {
    Source From = Source::Input;
    std::size_t Slot = 0;          // Client: the slot
    std::uint32_t Connection = 0;  // Client: the connection the slot held when it was watched
    std::uint32_t Flags = 0;       // epoll's EPOLLIN, EPOLLOUT, ...
};

// One wake-up: whether a period began (its work comes before the events)
// and the events, at monotonic time Now.
struct Wake {
    double Now = 0;
    bool PeriodBegan = false;
    std::span<const epoll_event> Events;
};

class Loop {
public:
    std::expected<void, std::string> Open();

    // The loop's own descriptors.
    std::expected<void, std::string> Watch(int fd, std::uint32_t flags, Source from);
    void Forget(int fd);
    // Changes what one of them is watched for, or watches it anew (its
    // owner closed it and opened another under the same number).
    bool Change(int fd, std::uint32_t flags, Source from);

    // A client's socket in a slot. The connection number goes into the tag,
    // so that an event left over from a connection closed earlier in the same
    // wake-up is not taken for its successor's.
    bool WatchClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection);
    void ChangeClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection);

    // Waits for events until the next period begins.
    std::expected<Wake, std::string> Wait();

    [[nodiscard]] static Event Decode(const epoll_event& ev);

private:
    posix::Fd epoll;
    double next = 0;  // the next period's start
    std::array<epoll_event, 16> events{};
};

}  // namespace view
