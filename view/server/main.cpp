// mpu6050-view: the monitor's lines on standard input, the board's attitude
// in 3D and the readings as plots in any browser on the network.
//
//   mpu6050-monitor | mpu6050-view [--listen HOST:PORT] [--allow-host NAME]... [--tee]
//                                  [--mqtt URL ...] [--record DIR ...] [--events DIR ...]
//                                  [--calibration FILE]
//   mpu6050-monitor | mpu6050-view --calibrate-accel FILE

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "posix/error.hpp"
#include "posix/fd.hpp"
#include "posix/std_descriptors.hpp"
#include "view/server/analyses/corrected_attitude.hpp"
#include "view/server/calibrate/calibrate.hpp"
#include "view/server/files/attitude_state.hpp"
#include "view/server/files/calibration_file.hpp"
#include "view/server/files/trend_db.hpp"
#include "view/server/files/writable_dir.hpp"
#include "view/server/http/hostname.hpp"
#include "view/server/loop/notify.hpp"
#include "view/server/options.hpp"
#include "view/server/server.hpp"

namespace {

void say(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A start-up failure: "view: <text>" on standard error, status 2.
int fail(std::string_view text) {
    say(STDERR_FILENO, "view: " + std::string(text) + "\n");
    return 2;
}

int run(std::span<const char* const> args) {
    if (const auto guarded = posix::OpenStandardDescriptors(); !guarded) {
        return fail("open /dev/null: " + posix::Describe(guarded.error()));
    }

    const view::Command command = view::ParseOptions(args);
    if (const auto* error = std::get_if<std::string>(&command)) {
        say(STDERR_FILENO, "view: " + *error + "\n" + std::string(view::TryHelp));
        return 2;
    }
    if (const auto* exit = std::get_if<view::Exit>(&command)) {
        say(STDOUT_FILENO, *exit == view::Exit::Help ? view::Usage : "mpu6050-view " MPU_VERSION "\n");
        return 0;
    }
    const auto& opts = std::get<view::Options>(command);
    if (!opts.CalibrateAccel.empty()) {
        return view::CalibrateAccel(opts.CalibrateAccel);
    }
    if (opts.RelearnBaseline) {
        auto done = view::RelearnBaseline(opts.TrendsFile, static_cast<std::int64_t>(std::time(nullptr)));
        if (!done) {
            return fail("--trends " + opts.TrendsFile + ": " + done.error());
        }
        say(STDOUT_FILENO, "view: " + *done + "\n");
        return 0;
    }

    // SIGINT and SIGTERM end the loop through a descriptor, so they are
    // blocked before anything else starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
        return fail("signals: " + posix::Describe(errno));
    }
    posix::Fd signals(::signalfd(-1, &stop, SFD_CLOEXEC));
    if (!signals) {
        return fail("signals: " + posix::Describe(errno));
    }

    // The broker's settings are checked before anything is served: a bad
    // URL, a missing CA or credentials file is an error at start.
    std::optional<view::MqttSetup> mqttSetup;
    if (!opts.Mqtt.Url.empty()) {
        auto setup =
            view::MakeMqttSetup(opts.Mqtt, view::MachineName(), std::getenv("CREDENTIALS_DIRECTORY"));
        if (!setup) {
            return fail(setup.error());
        }
        mqttSetup = std::move(*setup);
    }

    // The directories written into later are made and tried now: one that
    // cannot be written into is a mistake in the set-up, told before the
    // page's address.
    for (const auto& [option, dir] :
         {std::pair{"--record", &opts.RecordDir}, std::pair{"--events", &opts.EventsDir},
          std::pair{"--state", &opts.StateDir}}) {
        if (dir->empty()) {
            continue;
        }
        if (auto ready = view::PrepareWritableDir(*dir); !ready) {
            return fail(std::string(option) + " " + *dir + ": " + ready.error());
        }
    }

    // A calibration asked for and not there is an error, never an
    // uncalibrated start.
    std::optional<view::AccelCalibration> calibration;
    if (!opts.Calibration.empty()) {
        auto loaded = view::LoadCalibration(opts.Calibration);
        if (!loaded) {
            return fail("--calibration " + opts.Calibration + ": " + loaded.error());
        }
        calibration = std::move(*loaded);
    }
    // So is a trend store that cannot be opened or made.
    if (!opts.TrendsFile.empty()) {
        if (auto db = view::OpenTrendDb(opts.TrendsFile); !db) {
            return fail("--trends " + opts.TrendsFile + ": " + db.error());
        }
    }

    auto listener = view::Listen(opts.Host, opts.Port, opts.WaitForAddress);
    if (!listener) {
        const bool v6 = opts.Host.find(':') != std::string::npos;
        const std::string where = (v6 ? "[" + opts.Host + "]" : opts.Host) + ":" + opts.Port;
        return fail("listen " + where + ": " + listener.error());
    }
    say(STDERR_FILENO, "view: " + listener->Url + "\n");
    if (::isatty(STDIN_FILENO) == 1) {
        // Started by hand with nothing piped in: the page would wait for
        // lines typed at the terminal.
        say(STDERR_FILENO, std::string(view::TerminalInput));
    }

    // What an earlier run learned. A file that cannot be trusted is told,
    // and the offsets are learned afresh: the view serves all the same.
    view::AttitudeSettings attitude{
        .StateDir = opts.StateDir, .Bias = std::nullopt, .Calibration = std::move(calibration)};
    if (!opts.StateDir.empty()) {
        if (auto kept = view::LoadAttitudeState(opts.StateDir); kept) {
            attitude.Bias = *kept;
        } else {
            say(STDERR_FILENO, "view: " + kept.error() + ": the gyroscope's offsets are learned afresh\n");
        }
    }

    // The machine's own name is one the view answers to (host.hpp).
    auto hostNames = view::MakeHostNames(view::MachineName(), opts.AllowHosts);

    // Started by a service manager: it is told when the view listens and,
    // if it watches, pinged while the sensor is alive.
    auto notifier = view::OpenNotifier({.Socket = std::getenv("NOTIFY_SOCKET"),
                                        .WatchdogUsec = std::getenv("WATCHDOG_USEC"),
                                        .WatchdogPid = std::getenv("WATCHDOG_PID")},
                                       ::getpid());
    if (!notifier) {
        return fail(notifier.error());
    }

    std::unique_ptr<view::MqttClient> mqtt;
    if (mqttSetup) {
        // The device's configuration URL: the page, named by the machine's
        // name when the view listens on every address.
        std::string page = listener->Url;
        for (const std::string_view any : {"//0.0.0.0:", "//[::]:"}) {
            if (const std::size_t at = page.find(any); at != std::string::npos) {
                page.replace(at + 2, any.size() - 3, view::SafeMachineName());
            }
        }
        std::string board = mqttSetup->Board;
        mqtt = std::make_unique<view::MqttClient>(
            std::move(*mqttSetup),
            view::Device{.Board = std::move(board), .Version = MPU_VERSION, .PageUrl = page});
    }

    if (auto served = view::Serve(std::move(*listener), std::move(signals), std::move(hostNames), opts,
                                  std::move(attitude), std::move(*notifier), std::move(mqtt));
        !served) {
        say(STDERR_FILENO, "view: " + served.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    } catch (const std::exception& e) {  // out of memory, at start-up or in a request
        say(STDERR_FILENO, "view: ");
        say(STDERR_FILENO, e.what());
        say(STDERR_FILENO, "\n");
        return 1;
    }
}
