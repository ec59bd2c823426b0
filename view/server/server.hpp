// The view's server: one thread, one epoll loop. It reads the monitor's
// lines from standard input in batches (never waiting for a client), keeps
// the recording and the plot history, and serves the page, the live stream
// and the recording to the browsers that admission (admission.hpp) lets in,
// when they address it by a name it answers to (host.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "posix/fd.hpp"
#include "view/server/host.hpp"
#include "view/server/listener.hpp"
#include "view/server/notify.hpp"
#include "view/server/options.hpp"

namespace view {

// Serves until a signal arrives on signals (a signalfd for SIGINT and
// SIGTERM), or until the input ends with opts.ExitAtEnd, to requests for
// hostNames. opts.Tee copies every input byte to standard output. A service
// manager's notifier is told when the view listens, pinged while the sensor
// is alive and told the sensor's state. The error is the description of a
// failure of the loop itself, or of the input's end with ExitAtEnd.
std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, HostNames hostNames,
                                       const Options& opts, std::optional<Notifier> notifier);

}  // namespace view
