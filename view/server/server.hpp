// The view's server: one thread, one epoll loop. It reads the monitor's
// lines from standard input in batches (never waiting for a client), keeps
// the recording and the plot history, and serves the page, the live stream
// and the recording to the browsers that admission (admission.hpp) lets in,
// when they address it by a name it answers to (host.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "posix/fd.hpp"
#include "view/server/host.hpp"
#include "view/server/listener.hpp"

namespace view {

// Serves until a signal arrives on signals (a signalfd for SIGINT and
// SIGTERM), to requests for hostNames. tee copies every input byte to standard output. The error is the
// description of a failure of the loop itself.
std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, HostNames hostNames, bool tee);

}  // namespace view
