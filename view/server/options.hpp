// mpu6050-view's command line.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "view/server/analyses/zones.hpp"
#include "view/server/mqtt/mqtt_settings.hpp"

namespace view {

struct Options {
    std::string Host = "127.0.0.1";  // loopback unless the user asks for more
    std::string Port = "8080";
    bool Tee = false;                     // also copy every input byte to standard output
    bool ExitAtEnd = false;               // end with a failure when the input ends, rather than keep serving
    bool WaitForAddress = false;          // bind an address the machine does not have yet (IP_FREEBIND)
    std::vector<std::string> AllowHosts;  // names besides its own that requests may address it by
    MqttOptions Mqtt;                     // the broker to publish to, if any (mqtt_settings.hpp)
    std::string RecordDir;                // continuous recording into it, if set (recorder.hpp)
    std::uint64_t RecordCapMiB = 2048;    // the recordings' total, oldest deleted first
    std::string EventsDir;                // events captured into it, if set
    double ShockG = 0.5;                  // the departure from the recent mean that is a shock, g
    std::string StateDir;                 // what the view learns kept in it, if set (attitude_state.hpp)
    std::string Calibration;              // the accelerometer's calibration applied, if set
    std::string CalibrateAccel;           // calibrate the accelerometer into this file instead of serving
    std::string TrendsFile;               // the trend store, if set (trend_writer.hpp)
    std::int64_t TrendInterval = 60;      // s an interval of the store
    double TrendsDays = 400;              // the store's rows kept
    double BaselineHours = 24;            // running hours the baseline is learned over
    double IdleBelow = std::numeric_limits<double>::quiet_NaN();  // m/s: slower is idle; NaN: always running
    bool RelearnBaseline = false;                                 // forget the store's baseline and exit
    MachineClass Class = MachineClass::None;                      // ISO 10816-1's class, for the zones
};

enum class Exit { Help, Version };

// What the command line asks for: run with these options, print help or the
// version, or a usage error (its text, without the usage summary).
using Command = std::variant<Options, Exit, std::string>;

Command ParseOptions(std::span<const char* const> args);

// The usage summary, for --help.
extern const std::string_view Usage;

// The line after a usage error's: where the usage summary is.
extern const std::string_view TryHelp;

// The line said at start when standard input is a terminal.
extern const std::string_view TerminalInput;

}  // namespace view
