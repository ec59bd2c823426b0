/*
 * Turns the service manager's environment strings into a ready socket address and watchdog
 * interval, then sends messages to that address. OpenNotifier does the checking once, at start;
 * Notify uses the stored address for each datagram, so the socket is never connected. A malformed
 * watchdog setting just means no watchdog, while a malformed socket name is an error.
 */
#include "view/server/loop/notify.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "posix/error.hpp"

namespace view {

namespace {

// A decimal number that fills the whole text, or nothing.
template <typename T>
std::optional<T> number(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view s(text);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Comparing end with the text's end refuses trailing characters: "12" gives 12, "12x" nothing.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// The watchdog interval meant for this process: $WATCHDOG_PID, when set,
// must name it (a child that inherited the environment is not watched).
std::chrono::microseconds watchdogFor(const NotifyEnvironment& env, pid_t self) {
    if (env.WatchdogPid != nullptr) {
        const auto pid = number<pid_t>(env.WatchdogPid);
        if (!pid || *pid != self) {
            return std::chrono::microseconds{0};
        }
    }
    const auto usec = number<std::uint64_t>(env.WatchdogUsec);
    // The count in microseconds is signed, so a value above INT64_MAX would turn negative in the
    // cast. "30000000" gives 30 s.
    if (!usec || *usec == 0 || *usec > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::chrono::microseconds{0};
    }
    return std::chrono::microseconds{static_cast<std::int64_t>(*usec)};
}

}  // namespace

std::expected<std::optional<Notifier>, std::string> OpenNotifier(const NotifyEnvironment& env, pid_t self) {
    if (env.Socket == nullptr || *env.Socket == '\0') {
        return std::nullopt;
    }
    const std::string_view path(env.Socket);
    Notifier n;
    n.Addr.sun_family = AF_UNIX;
    if (path.front() != '/' && path.front() != '@') {
        return std::unexpected("NOTIFY_SOCKET: not a socket path or abstract name: '" + std::string(path) +
                               "'");
    }
    // The limit keeps a byte for a path's terminating zero, which is already there because Addr
    // starts zeroed.
    if (path.size() >= sizeof n.Addr.sun_path) {
        return std::unexpected("NOTIFY_SOCKET: name too long");
    }
    std::memcpy(n.Addr.sun_path, path.data(), path.size());
    std::size_t len = path.size();
    if (path.front() == '@') {
        n.Addr.sun_path[0] = '\0';  // abstract: the name is the bytes given, no terminator
    } else {
        ++len;  // a path: with its terminating zero
    }
    // The length decides where an abstract name ends, zeros included, so it must be exact: "@ab"
    // counts 3 bytes after the offset, "/ab" counts 4.
    n.AddrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
    n.Sock.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!n.Sock) {
        return std::unexpected("notify socket: " + posix::Describe(errno));
    }
    n.Watchdog = watchdogFor(env, self);
    return n;
}

std::expected<void, std::string> Notify(const Notifier& n, std::string_view message) {
    for (;;) {
        // MSG_DONTWAIT turns a full receiver queue into an error instead of blocking the caller. A
        // datagram goes whole or not at all, so the length sent needs no check.
        const ssize_t sent =
            ::sendto(n.Sock.Get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&n.Addr), n.AddrLen);
        if (sent >= 0) {
            return {};
        }
        if (errno != EINTR) {
            return std::unexpected("notify: " + posix::Describe(errno));
        }
    }
}

}  // namespace view
