// The view's server: one thread, one event loop (loop.hpp). Every period it
// reads the monitor's lines from standard input in batches (never waiting
// for a client; stdin_reader.hpp) into the analyses (analyses.hpp), tells
// the sensor's state (sensor_teller.hpp), gives the analyses and the
// connections their turn; between periods it serves the
// connections (connections.hpp) that admission (admission.hpp) lets in,
// when they address it by a name it answers to (host.hpp), with what the
// routes (routes.hpp) make: the page, the live stream, the recent rows and
// the metrics. The stored files are written (recorder.hpp) and read
// (disk_reader.hpp) on threads of their own, so that the loop never waits
// on their disk; the reader's answers wake it.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "posix/fd.hpp"
#include "view/server/analyses/corrected_attitude.hpp"
#include "view/server/http/host.hpp"
#include "view/server/loop/listener.hpp"
#include "view/server/loop/notify.hpp"
#include "view/server/mqtt/mqtt_client.hpp"
#include "view/server/options.hpp"

namespace view {

// Serves until a signal arrives on signals (a signalfd for SIGINT and
// SIGTERM), or until the input ends with opts.ExitAtEnd, to requests for
// hostNames. opts.Tee copies every input byte to standard output. A service
// manager's notifier is told when the view listens, pinged while the sensor
// is alive and told the sensor's state. The error is the description of a
// failure of the loop itself, or of the input's end with ExitAtEnd. With an
// MQTT client, the view also publishes to its broker from the same loop.
std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, HostNames hostNames,
                                       const Options& opts, AttitudeSettings attitude,
                                       std::optional<Notifier> notifier,
                                       std::unique_ptr<MqttClient> mqtt = nullptr);

}  // namespace view
