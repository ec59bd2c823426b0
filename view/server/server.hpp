// The view's server: one thread, one epoll loop. It reads the monitor's
// lines from standard input in batches (never waiting for a client), keeps
// the recording and the plot history, and serves the page, the live stream
// and the recording to at most MaxClients browsers at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "posix/fd.hpp"
#include "view/server/listener.hpp"

namespace view {

inline constexpr std::size_t MaxClients = 32;

// Serves until a signal arrives on signals (a signalfd for SIGINT and
// SIGTERM). tee copies every input byte to standard output. The error is the
// description of a failure of the loop itself.
std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, bool tee);

}  // namespace view
