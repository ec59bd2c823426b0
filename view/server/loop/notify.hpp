// The service manager's notification protocol (sd_notify), written out: one
// datagram of "KEY=VALUE" lines to the AF_UNIX socket named by
// $NOTIFY_SOCKET (a path, or an abstract name written with a leading '@').
// systemd documents it as a stable interface; the view needs no library for
// it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "posix/fd.hpp"

namespace view {

struct Notifier {
    posix::Fd Sock;  // unbound datagram socket
    sockaddr_un Addr{};
    socklen_t AddrLen = 0;
    // How often the manager wants a WATCHDOG=1; zero when it watches nothing
    // (no $WATCHDOG_USEC, or $WATCHDOG_PID names another process).
    std::chrono::microseconds Watchdog{0};
};

// The environment the manager sets, as given (nullptr where unset).
struct NotifyEnvironment {
    const char* Socket = nullptr;        // $NOTIFY_SOCKET
    const char* WatchdogUsec = nullptr;  // $WATCHDOG_USEC
    const char* WatchdogPid = nullptr;   // $WATCHDOG_PID
};

// The notifier the environment asks for: none when $NOTIFY_SOCKET is unset
// or empty (not started by a service manager); an error for an address
// that is no AF_UNIX one or too long, or when no socket can be made.
std::expected<std::optional<Notifier>, std::string> OpenNotifier(const NotifyEnvironment& env, pid_t self);

// Sends one message, for example "READY=1" or "WATCHDOG=1\nSTATUS=...".
std::expected<void, std::string> Notify(const Notifier& n, std::string_view message);

}  // namespace view
