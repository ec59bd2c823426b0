/*
 * Turns the program's arguments into a Command: filled Options, a request for help or the version,
 * or an error text. ParseOptions walks the arguments once; the tables MqttValues, TrendValues and
 * OtherValues tell which group an option belongs to, valueOf fetches its value, and the group's
 * setter checks and stores it. Rules that span several options are checked after the loop, so they
 * hold in whatever order the options came. Local flags remember options whose stored value alone
 * would not show that they were given. The first error ends the parsing.
 */
#include "view/server/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <expected>
#include <optional>

namespace view {

// The limits in this text are typed by hand and have to be kept in step with the checks below,
// such as 10 to 3600 seconds for --trend-interval. That also goes for --mqtt-interval, whose check
// takes its bounds from constants.
const std::string_view Usage =
    "usage: mpu6050-monitor | mpu6050-view [--listen HOST:PORT] [--allow-host NAME]... [--tee]\n"
    "                                      [--exit-at-end] [--wait-for-address]\n"
    "                                      [--mqtt URL [--mqtt-ca FILE]\n"
    "                                      [--mqtt-credentials FILE] [--mqtt-board NAME]\n"
    "                                      [--mqtt-prefix TOPIC] [--mqtt-discovery-prefix TOPIC]\n"
    "                                      [--mqtt-interval SECONDS]]\n"
    "                                      [--record DIR [--record-cap MIB]] [--events DIR] [--shock G]\n"
    "                                      [--state DIR] [--calibration FILE]\n"
    "                                      [--trends FILE [--trend-interval SECONDS] [--trends-days DAYS]\n"
    "                                      [--baseline-hours HOURS] [--idle-below MM_S]]\n"
    "                                      [--machine-class I|II|III|IV]\n"
    "       mpu6050-monitor | mpu6050-view --calibrate-accel FILE\n"
    "       mpu6050-view --trends FILE --relearn-baseline\n"
    "\n"
    "Shows the monitor's readings live in a browser: the board's attitude in 3D,\n"
    "plots of acceleration, rate, attitude and temperature, and the last 60 s as CSV.\n"
    "\n"
    "  --listen HOST:PORT  where to serve the page (default 127.0.0.1:8080; port 0 picks a free one;\n"
    "                      0.0.0.0 serves every network the machine is on)\n"
    "  --allow-host NAME   also answer requests for this host name (repeatable; the view answers\n"
    "                      to IP addresses, localhost and the machine's host name, and\n"
    "                      to no other name, so that no web page can rebind a name to it)\n"
    "  --wait-for-address  listen on the --listen address even while the machine does not have it\n"
    "                      (DHCP not done yet): clients are served once it is configured\n"
    "  --tee               also copy the input unchanged to standard output\n"
    "  --exit-at-end       exit with status 1 when the input ends (under a service manager, which\n"
    "                      then restarts the monitor and the view), rather than keep serving\n"
    "  --mqtt URL          also publish to an MQTT broker, mqtt://HOST[:PORT] or mqtts://HOST[:PORT]\n"
    "                      (TLS): the state once a second (--mqtt-interval), the availability, Home\n"
    "                      Assistant's discovery messages and, with --events, each event at once\n"
    "  --mqtt-ca FILE      the CA (PEM) that signed the mqtts:// broker's certificate (default: the\n"
    "                      system's CAs)\n"
    "  --mqtt-credentials FILE\n"
    "                      the broker's login: the user name on the first line, the password on the\n"
    "                      second; a bare file name is looked up in $CREDENTIALS_DIRECTORY when set\n"
    "  --mqtt-board NAME   the board's name in Home Assistant (default: the machine's host name)\n"
    "  --mqtt-prefix TOPIC the topics' prefix (default: mpu6050/BOARD)\n"
    "  --mqtt-discovery-prefix TOPIC\n"
    "                      Home Assistant's discovery prefix (default: homeassistant)\n"
    "  --mqtt-interval SECONDS\n"
    "                      the state every SECONDS, 1 to 3600 (default 1): its minimum, maximum and\n"
    "                      peaks cover the groups since the state before, at most the last 60 s\n"
    "  --record DIR        record every group, at full rate, into gzip CSV files in DIR (made if\n"
    "                      missing): one a UTC hour or 64 MiB, named by their first row's UTC time\n"
    "                      (YYYYMMDDTHHMMSSZ.csv.gz); a row is the view's time (Unix s, ms) then the\n"
    "                      columns of /record.csv. Synced every 5 s: a power cut loses the last ~5.5 s\n"
    "  --record-cap MIB    the recordings' total size in MiB (default 2048): the oldest are deleted\n"
    "  --events DIR        capture events into DIR: a shock, the sensor failing, frozen or stalled,\n"
    "                      the input's end; each a gzip CSV file of 5 s before and 5 s after\n"
    "  --shock G           a shock: the acceleration departs from its mean of the last second by more\n"
    "                      than G g (default 0.5), for --events and --trends\n"
    "  --trends FILE       keep the machine's health over months in the SQLite database FILE (made if\n"
    "                      missing): a row an interval in its table summary (temperature, per axis\n"
    "                      RMS, peak, velocity and dominant frequency, failed reads, shocks), and the\n"
    "                      baseline learned from them; served as /trends.json and on the page\n"
    "  --trend-interval SECONDS\n"
    "                      an interval of the store, 10 to 3600 (default 60)\n"
    "  --trends-days DAYS  the store's rows kept (default 400): older ones are deleted\n"
    "  --baseline-hours HOURS\n"
    "                      the machine's normal: the median of each figure over its first HOURS of\n"
    "                      running intervals (default 24), from 30 intervals on\n"
    "  --idle-below MM_S   an interval whose velocity on every axis is at most MM_S mm/s is idle, not\n"
    "                      learned from (default: every interval is running)\n"
    "  --relearn-baseline  forget the store's baseline, to learn it again from the running intervals\n"
    "                      from now on (after a repair), and exit\n"
    "  --machine-class I|II|III|IV\n"
    "                      ISO 10816-1's machine class: each axis' velocity given its zone, A to D (the\n"
    "                      view's band, 10 Hz to 0.4 times the group rate, is narrower than the\n"
    "                      standard's 10 to 1000 Hz)\n"
    "  --state DIR         keep what the view learns in DIR (made if missing): the gyroscope's\n"
    "                      offsets, read again at start so that the corrected attitude has them at once\n"
    "  --calibration FILE  apply the accelerometer's calibration in FILE (made by --calibrate-accel)\n"
    "                      to the corrected attitude; /metrics also gives the calibrated acceleration\n"
    "  --calibrate-accel FILE\n"
    "                      calibrate the accelerometer instead of serving: hold the board still with\n"
    "                      each axis up, then down (six positions, 3 s each, told on standard error);\n"
    "                      its offsets and scales are written to FILE\n"
    "  --help              this text\n"
    "  --version           the version\n";

const std::string_view TryHelp = "view: try 'mpu6050-view --help' for more information.\n";

const std::string_view TerminalInput =
    "view: standard input is a terminal: pipe the monitor's output in (mpu6050-monitor | mpu6050-view)\n";

namespace {

// An option's check: nothing, or what is wrong.
using Checked = std::expected<void, std::string>;

// "HOST:PORT", "[IPV6]:PORT"; the port a number up to 65535, 0 for a free one.
std::variant<Options, std::string> parseListen(Options opts, std::string_view value) {
    const std::string bad = "--listen wants HOST:PORT, not '" + std::string(value) + "'";
    // The last colon is the port's, since an IPv6 address has its own: [::1]:8080 splits into
    // [::1] and 8080.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) {
        return bad;
    }
    std::string_view host = value.substr(0, colon);
    const std::string_view port = value.substr(colon + 1);
    // The brackets come off, so the host is stored bare. Empty brackets leave an empty host, which
    // is refused below.
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return bad;  // an IPv6 address needs its brackets
    }
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // A number too large for the type is let through here, as from_chars still moves end past its
    // digits. It then gets the message about the range rather than the one about the form.
    if (host.empty() || port.empty() || end != port.data() + port.size() ||
        (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
        return bad;
    }
    if (ec == std::errc::result_out_of_range || number > 65535) {
        return "--listen wants a port from 1 to 65535 (0 picks a free one), not '" + std::string(value) + "'";
    }
    opts.Host = host;
    // The text is stored, not the number, which was needed for the check alone.
    opts.Port = port;
    return opts;
}

// A host name as DNS has it: letters, digits, '-' and '.', no port.
bool isHostName(std::string_view name) {
    // The colon is not in the set, so name:8080 and IPv6 addresses are refused. The parts between
    // the dots are not looked at one by one.
    return !name.empty() && name.size() <= 253 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
               std::string_view::npos;
}

// The --mqtt options that take a value, and where it goes.
struct MqttValue {
    std::string_view Name;
    // A pointer to a member lets the parser store a value without a branch for each option. It
    // fits text fields only, so --mqtt-interval, a number, is handled in setOtherValue.
    std::string MqttOptions::*Field;
};
// It does no harm that --mqtt begins the other names: names() wants the argument to end there or
// go on with an equals sign.
constexpr std::array MqttValues{
    MqttValue{.Name = "--mqtt", .Field = &MqttOptions::Url},
    MqttValue{.Name = "--mqtt-ca", .Field = &MqttOptions::Ca},
    MqttValue{.Name = "--mqtt-credentials", .Field = &MqttOptions::Credentials},
    MqttValue{.Name = "--mqtt-board", .Field = &MqttOptions::Board},
    MqttValue{.Name = "--mqtt-prefix", .Field = &MqttOptions::Prefix},
    MqttValue{.Name = "--mqtt-discovery-prefix", .Field = &MqttOptions::DiscoveryPrefix},
};

// The other --mqtt options make sense with a broker only; a URL that is
// not one is a usage error.
Checked checkMqtt(const MqttOptions& mqtt, bool discoverySet, bool intervalSet) {
    if (mqtt.Url.empty()) {
        // The four texts are empty unless given, because ParseOptions refuses empty values. The
        // discovery prefix and the interval have defaults, so flags have to tell whether they were
        // set.
        if (!mqtt.Ca.empty() || !mqtt.Credentials.empty() || !mqtt.Board.empty() || !mqtt.Prefix.empty() ||
            discoverySet || intervalSet) {
            return std::unexpected(std::string("the --mqtt-... options need --mqtt URL"));
        }
        return {};
    }
    // The URL is parsed for its error alone: the address is dropped and the options keep the text.
    if (auto broker = ParseBrokerUrl(mqtt.Url); !broker) {
        return std::unexpected(broker.error());
    }
    return {};
}

// --record-cap and --shock each tune what --record and --events turn on;
// alone they would do nothing.
Checked checkRecording(const Options& opts, bool capSet, bool shockSet) {
    if (capSet && opts.RecordDir.empty()) {
        return std::unexpected(std::string("--record-cap needs --record DIR"));
    }
    // The threshold serves both the events and the trends, so either one is enough.
    if (shockSet && opts.EventsDir.empty() && opts.TrendsFile.empty()) {
        return std::unexpected(std::string("--shock needs --events DIR or --trends FILE"));
    }
    return {};
}

// The options with a value that is no --mqtt URL's text: those of what
// the view keeps on disk or reads from it, and the MQTT state's interval.
constexpr std::array<std::string_view, 8> OtherValues{"--record",          "--record-cap",   "--events",
                                                      "--shock",           "--state",        "--calibration",
                                                      "--calibrate-accel", "--mqtt-interval"};

// The name has to be one of OtherValues. The last branch takes whatever is left for --shock, so an
// option added to the table without a branch of its own would be read as a threshold in g.
Checked setOtherValue(Options& opts, std::string_view name, std::string_view value) {
    // An empty text would later pass for an option not given: --record= would quietly record
    // nothing.
    if (value.empty()) {
        return std::unexpected(std::string(name) + " wants a value");
    }
    if (name == "--mqtt-interval") {
        std::uint32_t seconds = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // For an unsigned type from_chars takes no minus sign, so -5 is an error at once. With 1.5
        // it stops at the dot and end gives it away.
        if (ec != std::errc{} || end != value.data() + value.size() || seconds < ShortestMqttInterval ||
            seconds > LongestMqttInterval) {
            return std::unexpected(
                "--mqtt-interval wants whole seconds from " + std::to_string(ShortestMqttInterval) + " to " +
                std::to_string(LongestMqttInterval) + ", not '" + std::string(value) + "'");
        }
        opts.Mqtt.Interval = seconds;
    } else if (name == "--record") {
        opts.RecordDir = value;
    } else if (name == "--events") {
        opts.EventsDir = value;
    } else if (name == "--state") {
        opts.StateDir = value;
    } else if (name == "--calibration") {
        opts.Calibration = value;
    } else if (name == "--calibrate-accel") {
        opts.CalibrateAccel = value;
    } else if (name == "--record-cap") {
        std::uint64_t mib = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mib);
        // The upper bound, 2^40 MiB, is 2^60 bytes, so the cap still fits 64 bits when turned into
        // bytes.
        if (ec != std::errc{} || end != value.data() + value.size() || mib == 0 ||
            mib > (std::uint64_t{1} << 40)) {
            return std::unexpected("--record-cap wants a whole number of MiB, at least 1, not '" +
                                   std::string(value) + "'");
        }
        opts.RecordCapMiB = mib;
    } else {
        double g = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), g);
        // Written as !(g > 0) because from_chars also reads nan, for which g <= 0 would be false
        // and let it pass. An infinity fails the upper bound.
        if (ec != std::errc{} || end != value.data() + value.size() || !(g > 0) || g > 32) {
            return std::unexpected("--shock wants a threshold in g, above 0 and at most 32, not '" +
                                   std::string(value) + "'");
        }
        opts.ShockG = g;
    }
    return {};
}

// The trend store's options, each with a value, and --machine-class.
constexpr std::array<std::string_view, 6> TrendValues{
    "--trends", "--trend-interval", "--trends-days", "--baseline-hours", "--idle-below", "--machine-class"};

// from_chars accepts inf and nan, and a NaN would slip through the callers' range tests, as its
// comparisons are false; hence the test for a finite value. With 1x the result is false but v is
// already 1, so v counts only after true.
bool decimal(std::string_view value, double& v) {
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    return ec == std::errc{} && end == value.data() + value.size() && std::isfinite(v);
}

// As in setOtherValue, the last branch takes what is left, here for --machine-class: a new name in
// TrendValues needs its own branch before it.
Checked setTrendValue(Options& opts, std::string_view name, std::string_view value) {
    if (value.empty()) {
        return std::unexpected(std::string(name) + " wants a value");
    }
    std::string quoted(1, '\'');
    quoted.append(value);
    quoted += '\'';
    double v = 0;
    if (name == "--trends") {
        opts.TrendsFile = value;
    } else if (name == "--trend-interval") {
        std::int64_t s = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
        // Whole seconds only: 60.5 stops at the dot and fails on end. The type is signed, so -5 is
        // read as a number and then refused as below 10.
        if (ec != std::errc{} || end != value.data() + value.size() || s < 10 || s > 3600) {
            return std::unexpected("--trend-interval wants whole seconds from 10 to 3600, not " + quoted);
        }
        opts.TrendInterval = s;
    } else if (name == "--trends-days") {
        if (!decimal(value, v) || v < 1 || v > 36500) {
            return std::unexpected("--trends-days wants days from 1 to 36500, not " + quoted);
        }
        opts.TrendsDays = v;
    } else if (name == "--baseline-hours") {
        // Fractions are allowed, 0.5 being half an hour, but 0 is not, as it would leave no time
        // to learn from. 8760 hours are 365 days.
        if (!decimal(value, v) || v <= 0 || v > 8760) {
            return std::unexpected("--baseline-hours wants hours above 0 and at most 8760, not " + quoted);
        }
        opts.BaselineHours = v;
    } else if (name == "--idle-below") {
        // Unlike the hours above, 0 is a valid value here.
        if (!decimal(value, v) || v < 0 || v > 1000) {
            return std::unexpected("--idle-below wants a velocity in mm/s from 0 to 1000, not " + quoted);
        }
        // Given in mm/s and kept in m/s: 0.7 is stored as 0.0007.
        opts.IdleBelow = v / 1000;
    } else {
        const auto c = ParseMachineClass(value);
        if (!c) {
            return std::unexpected("--machine-class wants I, II, III or IV, not " + quoted);
        }
        opts.Class = *c;
    }
    return {};
}

// The store's options tune what --trends turns on.
Checked checkTrends(const Options& opts, std::string_view set) {
    // set is the name of an option that needs the store, or empty if there was none, so the
    // message can say which one lacks it.
    if (!set.empty() && opts.TrendsFile.empty()) {
        return std::unexpected(std::string(set) + " needs --trends FILE");
    }
    return {};
}

// arg names the option `name`: alone (its value the next argument) or as
// name=value.
bool names(std::string_view arg, std::string_view name) {
    // The equals sign keeps --mqtt-ca=FILE from matching --mqtt. The length is compared first so
    // that arg[name.size()] stays inside the text. A match such as --shock= has an empty value,
    // which is refused later.
    return arg == name || (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=');
}

// The value of the option `name` at args[i] (the next argument taken with
// it), or what is wrong.
std::expected<std::string_view, std::string> valueOf(std::span<const char* const> args, std::size_t& i,
                                                     std::string_view name) {
    const std::string_view arg = args[i];
    // Relies on names() having matched: an argument that differs from the name must then be
    // name=value, and skipping one character more than the name is in bounds. --shock=0.8 gives
    // 0.8.
    if (arg != name) {
        return arg.substr(name.size() + 1);
    }
    // The next argument is taken as the value even if it begins with a dash, so a negative number
    // reaches the option's own check and gets its message.
    if (i + 1 == args.size()) {
        return std::unexpected(std::string(name) + " wants a value");
    }
    // i is the caller's loop index: moving it on keeps the value from being read as an option in
    // the next round. The view points into the arguments, and the setters copy what they keep.
    return std::string_view(args[++i]);
}

}  // namespace

Command ParseOptions(std::span<const char* const> args) {
    Options opts;
    bool discoverySet = false;
    bool recordCapSet = false;
    bool shockSet = false;
    std::string_view trendSet;  // a store's option other than --trends, the first given
    bool intervalSet = false;
    // Starts at 1, as the first argument is the program's name. An option given twice keeps its
    // last value, apart from --allow-host, which collects them.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (const auto* mqtt =
                std::ranges::find_if(MqttValues, [arg](const MqttValue& v) { return names(arg, v.Name); });
            mqtt != MqttValues.end()) {
            const auto value = valueOf(args, i, mqtt->Name);
            if (!value) {
                return value.error();
            }
            // Refused here because checkMqtt takes an empty field for an option that was not
            // given.
            if (value->empty()) {
                return std::string(mqtt->Name) + " wants a value";
            }
            opts.Mqtt.*(mqtt->Field) = *value;
            discoverySet = discoverySet || mqtt->Name == "--mqtt-discovery-prefix";
            continue;
        }
        // Returns at once: an error further left has already been reported, and what follows is
        // not looked at.
        if (arg == "--help" || arg == "-h") {
            return Exit::Help;
        }
        if (arg == "--version") {
            return Exit::Version;
        }
        if (arg == "--tee") {
            opts.Tee = true;
            continue;
        }
        if (arg == "--allow-host" || arg.starts_with("--allow-host=")) {
            if (arg == "--allow-host" && i + 1 == args.size()) {
                return std::string("--allow-host wants a value: a host name");
            }
            // 13 is the length of "--allow-host=". The increment is in bounds because the test
            // above has ruled out a missing argument.
            const std::string_view name =
                arg == "--allow-host" ? std::string_view(args[++i]) : arg.substr(13);
            if (!isHostName(name)) {
                return "--allow-host wants a host name, not '" + std::string(name) + "'";
            }
            opts.AllowHosts.emplace_back(name);
            continue;
        }
        if (arg == "--exit-at-end") {
            opts.ExitAtEnd = true;
            continue;
        }
        if (arg == "--wait-for-address") {
            opts.WaitForAddress = true;
            continue;
        }
        if (arg == "--relearn-baseline") {
            opts.RelearnBaseline = true;
            // It takes no value but makes no sense without a store, so it is noted like the other
            // trend options and checkTrends asks for --trends. A name noted earlier stays, so the
            // message names the first one given.
            trendSet = trendSet.empty() ? "--relearn-baseline" : trendSet;
            continue;
        }
        if (const auto* known =
                std::ranges::find_if(TrendValues, [arg](std::string_view name) { return names(arg, name); });
            known != TrendValues.end()) {
            const std::string_view name = *known;
            const auto value = valueOf(args, i, name);
            if (!value) {
                return value.error();
            }
            if (auto set = setTrendValue(opts, name, *value); !set) {
                return set.error();
            }
            // --trends is itself what the others need, and --machine-class is accepted without a
            // store, so neither is noted.
            if (trendSet.empty() && name != "--trends" && name != "--machine-class") {
                trendSet = name;
            }
            continue;
        }
        if (const auto* known =
                std::ranges::find_if(OtherValues, [arg](std::string_view name) { return names(arg, name); });
            known != OtherValues.end()) {
            const std::string_view name = *known;
            const auto value = valueOf(args, i, name);
            if (!value) {
                return value.error();
            }
            if (auto set = setOtherValue(opts, name, *value); !set) {
                return set.error();
            }
            // Reached only once the value has been accepted. checkRecording and checkMqtt need
            // these flags, since the numbers themselves do not show whether the user set them.
            recordCapSet = recordCapSet || name == "--record-cap";
            shockSet = shockSet || name == "--shock";
            intervalSet = intervalSet || name == "--mqtt-interval";
            continue;
        }
        std::string_view value;
        if (arg.starts_with("--listen=")) {
            // 9 is the length of "--listen=". An empty value is let through here and refused by
            // parseListen, as it has no colon.
            value = arg.substr(9);
        } else if (arg == "--listen") {
            if (i + 1 == args.size()) {
                return std::string("--listen wants a value: HOST:PORT");
            }
            value = args[++i];
        } else {
            // This is the last test of the loop, so a new option has to be recognised somewhere
            // above or it ends here.
            return "unknown argument '" + std::string(arg) + "'";
        }
        // The options are moved in and come back inside the result. After an error opts is left
        // moved from, which does no harm because the function returns right away.
        auto parsed = parseListen(std::move(opts), value);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            return std::move(*error);
        }
        opts = std::get<Options>(std::move(parsed));
    }
    // The order of the three checks decides which message appears when several rules are broken at
    // once.
    if (auto checked = checkMqtt(opts.Mqtt, discoverySet, intervalSet); !checked) {
        return checked.error();
    }
    if (auto checked = checkRecording(opts, recordCapSet, shockSet); !checked) {
        return checked.error();
    }
    if (auto checked = checkTrends(opts, trendSet); !checked) {
        return checked.error();
    }
    // Calibrating serves nothing: the view's other options would do nothing.
    const std::size_t calibrateArgs =
        std::ranges::count(args, std::string_view("--calibrate-accel")) > 0 ? 2 : 1;
    // The program's name counts as one argument, and the option as two when its file stands apart
    // or one when written with an equals sign. So 3 or 2 in total are allowed, and one more means
    // that another option was given.
    if (!opts.CalibrateAccel.empty() && args.size() != 1 + calibrateArgs) {
        return std::string("--calibrate-accel FILE takes no other option");
    }
    return opts;
}

}  // namespace view
