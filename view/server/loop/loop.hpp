// The view's event loop, and nothing else: one epoll set, the descriptors
// registered in it each with its callback (as a file event is in redis's
// ae.c), the clients' sockets with the callback of the connections, and
// the period that paces the loop with its own. What a callback does is its
// owner's: the server's (server.cpp), the connections' (connections.hpp),
// the MQTT client's (mqtt_client.hpp).
#pragma once

#include <sys/epoll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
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

// An event for a client's socket: its slot and the connection the slot held
// when it was watched.
struct ClientEvent {
    std::size_t Slot = 0;
    std::uint32_t Connection = 0;
    std::uint32_t Flags = 0;  // epoll's EPOLLIN, EPOLLOUT, ...
};

// The callbacks, each with the owner it was registered with, at monotonic
// time now.
using ReadyCallback = void (*)(void* owner, std::uint32_t flags, double now);
using ClientCallback = void (*)(void* owner, const ClientEvent& ev, double now);
using PeriodCallback = void (*)(void* owner, double now);

class Loop {
public:
    // The most descriptors registered at once, clients apart.
    static constexpr std::size_t Registrations = 8;

    std::expected<void, std::string> Open();

    // Registers fd, watched for flags: on(owner, the event's flags, now) at
    // each of its events.
    std::expected<void, std::string> Watch(int fd, std::uint32_t flags, ReadyCallback on, void* owner);
    // Changes what fd is watched for, or registers it (again: its owner
    // closed it and opened another under the same number).
    bool Change(int fd, std::uint32_t flags, ReadyCallback on, void* owner);
    void Forget(int fd);

    // Where the clients' events go.
    void Clients(ClientCallback on, void* owner);
    // A client's socket in a slot. The connection number goes into the tag,
    // so that an event left over from a connection closed earlier in the same
    // wake-up is not taken for its successor's.
    bool WatchClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection);
    void ChangeClient(int fd, std::uint32_t flags, std::size_t slot, std::uint32_t connection);

    // What runs once a period, before the events of the same wake-up.
    void Periods(PeriodCallback on, void* owner);

    // Runs the callbacks until one of them stops the loop; what it gave.
    std::expected<void, std::string> Run();
    void Stop(std::expected<void, std::string> result = {});

private:
    struct Registration {
        int Fd = -1;
        ReadyCallback On = nullptr;
        void* Owner = nullptr;
    };
    Registration* find(int fd);
    void dispatch(const epoll_event& ev, double now);

    posix::Fd epoll;
    double next = 0;  // the next period's start
    std::array<Registration, Registrations> registered{};
    ClientCallback onClient = nullptr;
    void* clientOwner = nullptr;
    PeriodCallback onPeriod = nullptr;
    void* periodOwner = nullptr;
    std::optional<std::expected<void, std::string>> stopped;
    std::array<epoll_event, 16> events{};
};

}  // namespace view
