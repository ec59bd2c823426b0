/*
 * Writes the view's figures as Prometheus text, appended to the caller's string. AppendMetrics
 * goes family by family: a header from family, then its samples, whose numbers pass through
 * putValue. The sensor's readings come from a table that maps channels to names, units and labels;
 * their latest values are parsed from the printed text, their extremes taken from the plot
 * history. Nothing is kept between calls, so a scrape changes no figure. The format wants a
 * family's lines together, so a new sample belongs right after its own header.
 */
#include "view/server/metrics.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace view {

namespace {

// How Prometheus writes a value: NaN, +Inf, -Inf or the shortest decimal
// (of a float for the window's extremes, which the plot buckets keep as
// floats, so they read 19.613 and not 19.613000869750977).
template <class T>
void putValue(std::string& out, T v) {
    // NaN and the infinities are caught first because to_chars would spell them "nan" and "inf",
    // not in the form promised here.
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else {
        // The longest shortest-form double has 24 characters, so 32 cannot overflow and the error
        // code is not looked at. Large round values may come out in scientific form: 1000000 as
        // 1e+06, which Prometheus reads.
        std::array<char, 32> buf{};
        out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
    }
}

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    // The help text goes in unescaped, so it must hold no line break or backslash; either would
    // spoil the line for the parser.
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

template <class T>
void sample(std::string& out, std::string_view name, std::string_view labels, T v) {
    // The labels are either empty or a complete block with its braces, and are appended directly
    // to the name as the format asks.
    out += name;
    out += labels;
    out += ' ';
    putValue(out, v);
    out += '\n';
}

// A reading's families: the latest value, and the window's minimum and
// maximum. Channels [first, first + labels.size()).
struct Reading {
    std::string_view Name;  // without the unit
    std::string_view Unit;
    std::string_view What;
    // Index of the first channel, used alike for the latest texts and for the window's extremes;
    // both must keep the channel order of this table.
    std::size_t First;
    std::array<std::string_view, 3> Labels;
    // How many labels and channels are used. Temperature has 1, so the two unused labels never
    // become samples.
    std::size_t Count;
    double Scale;  // from the printed unit to the exported one
};

constexpr double RadiansPerDegree = 0.017453292519943295;

constexpr std::array<Reading, 4> Readings{{
    {"mpu6050_temperature", "celsius", "Die temperature of the sensor", 0, {""}, 1, 1},
    {"mpu6050_acceleration",
     "meters_per_second_squared",
     "Acceleration along the sensor's axes, gravity included",
     1,
     {R"({axis="x"})", R"({axis="y"})", R"({axis="z"})"},
     3,
     1},
    {"mpu6050_angular_velocity",
     "radians_per_second",
     "Angular rate about the sensor's axes",
     4,
     {R"({axis="x"})", R"({axis="y"})", R"({axis="z"})"},
     3,
     1},
    {"mpu6050_attitude",
     "radians",
     "Estimated roll, pitch and yaw (rotation order yaw, pitch, roll), printed by the monitor in degrees and "
     "converted to radians",
     7,
     {R"({angle="roll"})", R"({angle="pitch"})", R"({angle="yaw"})"},
     3,
     RadiansPerDegree},
}};

double parsed(std::string_view text) {
    // from_chars leaves v alone when it fails, so an empty or unreadable text yields NaN rather
    // than a false zero.
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), v);  // nan and inf included
    return v;
}

// The sensor's health as the view judges it (health.hpp).
void appendHealth(std::string& out, const Judgement& j) {
    family(out, "mpu6050_read_failures_total", "counter", "Failed reads (the monitor printed zeros)");
    // The loop's index serves both as the enum value for the name and as the place in Total, so
    // the two orders must agree.
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        std::string labels = R"({reading=")";
        labels += ReadingName(static_cast<SensorReading>(r));
        labels += "\"}";
        sample(out, "mpu6050_read_failures_total", labels, static_cast<double>(j.Total[r]));
    }
    family(out, "mpu6050_sensor_frozen", "gauge", "1 while the readings are unchanged for 0.5 s or more");
    sample(out, "mpu6050_sensor_frozen", "", j.Frozen ? 1.0 : 0.0);
    family(out, "mpu6050_readings_unchanged_seconds", "gauge", "Seconds since the readings last changed");
    // Rounded to the millisecond: 0.12345 is written as 0.123.
    sample(out, "mpu6050_readings_unchanged_seconds", "", std::round(j.Unchanged * 1000) / 1000);
    family(out, "mpu6050_view_input_stalled", "gauge", "1 while no group came for 1 s or more");
    sample(out, "mpu6050_view_input_stalled", "", j.Stalled ? 1.0 : 0.0);
    family(out, "mpu6050_sensor_state", "gauge", "The sensor's state: 1 for the current one");
    // A sample is written for every state, 0 for those not current. A state just left thus drops
    // to 0 at the next scrape instead of vanishing as a series.
    for (std::size_t s = 0; s < SensorStates; ++s) {
        std::string labels = R"({state=")";
        labels += StateName(static_cast<SensorState>(s));
        labels += "\"}";
        sample(out, "mpu6050_sensor_state", labels, static_cast<std::size_t>(j.State) == s ? 1.0 : 0.0);
    }
}

}  // namespace

void AppendMetrics(std::string& out, const Metrics& m, const Latest& latest, const History& history,
                   const MqttFigures* mqtt) {
    // The window's extremes, from the plot buckets of the last MetricsWindow
    // seconds: the same whoever scrapes, however often.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The window is counted back from the input's own time, not from a clock read here.
    const Extremes window = ExtremesSince(history, m.Input.Time - MetricsWindow);
    const auto& lo = window.Min;
    const auto& hi = window.Max;

    for (const Reading& r : Readings) {
        // The unit goes last, after any statistic: mpu6050_attitude_radians, but
        // mpu6050_attitude_window_min_radians.
        std::string name(r.Name);
        name += '_';
        name += r.Unit;
        family(out, name, "gauge", std::string(r.What) + ", the latest value (" + std::string(r.Unit) + ")");
        for (std::size_t k = 0; k < r.Count; ++k) {
            // Before the first tick there is no reading to parse, and NaN says so; a 0 would look
            // like a measurement.
            const double v = latest.Tick() == 0 ? nan : parsed(latest.Text(r.First + k)) * r.Scale;
            sample(out, name, r.Labels[k], v);
        }
        // Minimum and maximum are separate families, so the channels are walked once for each,
        // keeping a family's samples together.
        for (const auto& [stat, values] :
             {std::pair{std::string_view("min"), &lo}, std::pair{std::string_view("max"), &hi}}) {
            std::string windowed(r.Name);
            windowed += "_window_";
            windowed += stat;
            windowed += '_';
            windowed += r.Unit;
            family(out, windowed, "gauge",
                   std::string(r.What) + ", the " + (stat == "min" ? "minimum" : "maximum") +
                       " over the last " + std::to_string(static_cast<int>(MetricsWindow)) +
                       " s at full rate (" + std::string(r.Unit) + ")");
            for (std::size_t k = 0; k < r.Count; ++k) {
                // Scaled in double and narrowed to float last, so that putValue picks its float
                // form and the digits stay short after the conversion to radians as well.
                sample(out, windowed, r.Labels[k], static_cast<float>((*values)[r.First + k] * r.Scale));
            }
        }
    }

    family(out, "mpu6050_view_groups_total", "counter", "Complete four-line groups read from the monitor");
    // Counts are written through double, as Prometheus stores them; they stay exact up to 2^53.
    sample(out, "mpu6050_view_groups_total", "", static_cast<double>(m.Input.Count.Groups));
    family(out, "mpu6050_view_malformed_lines_total", "counter",
           "Lines skipped as malformed or out of place");
    sample(out, "mpu6050_view_malformed_lines_total", "", static_cast<double>(m.Input.Count.Malformed));
    family(out, "mpu6050_view_dropped_groups_total", "counter", "Groups begun but not completed");
    sample(out, "mpu6050_view_dropped_groups_total", "", static_cast<double>(m.Input.Count.Dropped));
    family(out, "mpu6050_view_input_rate_groups_per_second", "gauge",
           "Groups read per second over the last second");
    sample(out, "mpu6050_view_input_rate_groups_per_second", "", m.Input.Rate);
    family(out, "mpu6050_view_input_open", "gauge",
           "1 while the monitor's output is still open, 0 once it ended");
    sample(out, "mpu6050_view_input_open", "", m.Input.Ended ? 0.0 : 1.0);
    family(out, "mpu6050_view_clients", "gauge", "Connections open to the view");
    sample(out, "mpu6050_view_clients", "", static_cast<double>(m.Clients));
    family(out, "mpu6050_view_messages_skipped_total", "counter",
           "Live messages not sent to a client that had not read the one before (it gets the news later)");
    sample(out, "mpu6050_view_messages_skipped_total", "", static_cast<double>(m.Skipped));
    appendHealth(out, m.Input.Sensor);
    family(out, "mpu6050_events_total", "counter",
           "Events captured (--events): shocks, the sensor failing, frozen or stalled, the input's end");
    // A kind's position in EventKindNames is also its place in m.Events. Kinds that have not
    // occurred are written too, so their series start from the count held rather than appearing
    // with the first event.
    for (std::size_t k = 0; k < EventKindNames.size(); ++k) {
        sample(out, "mpu6050_events_total", "{kind=\"" + std::string(EventKindNames[k]) + "\"}",
               static_cast<double>(m.Events[k]));
    }
    family(out, "mpu6050_record_rows_total", "counter",
           "Rows written to the continuous recording (--record)");
    sample(out, "mpu6050_record_rows_total", "", static_cast<double>(m.Record.Rows));
    family(out, "mpu6050_record_dropped_rows_total", "counter",
           "Rows not recorded: the disk fell behind, or was full or failing");
    sample(out, "mpu6050_record_dropped_rows_total", "", static_cast<double>(m.Record.Dropped));
    family(out, "mpu6050_record_paused", "gauge",
           "1 while the recording is paused: its disk is full or failing");
    sample(out, "mpu6050_record_paused", "", m.Record.Paused ? 1.0 : 0.0);
    family(out, "mpu6050_record_bytes", "gauge", "The recordings' total size on disk in bytes");
    sample(out, "mpu6050_record_bytes", "", static_cast<double>(m.Record.Bytes));
    AppendVibrationMetrics(out, m.Vibration);
    // Without a client these families are left out altogether; a 0 for connected would read as a
    // broker that is down.
    if (mqtt != nullptr) {
        family(out, "mpu6050_view_mqtt_connected", "gauge",
               "1 while the view is connected to its MQTT broker");
        sample(out, "mpu6050_view_mqtt_connected", "", mqtt->Connected ? 1.0 : 0.0);
        family(out, "mpu6050_view_mqtt_messages_published_total", "counter",
               "Messages written to the MQTT broker");
        sample(out, "mpu6050_view_mqtt_messages_published_total", "", static_cast<double>(mqtt->Published));
        family(out, "mpu6050_view_mqtt_messages_dropped_total", "counter",
               "Messages for the MQTT broker dropped: not connected, or too many not yet written");
        sample(out, "mpu6050_view_mqtt_messages_dropped_total", "", static_cast<double>(mqtt->Dropped));
    }
    // These names carry no mpu6050 prefix because they are the ones Prometheus client libraries
    // use for any process, so common dashboards find them.
    family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes");
    sample(out, "process_resident_memory_bytes", "", m.Process.ResidentBytes);
    family(out, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds");
    sample(out, "process_cpu_seconds_total", "", m.Process.CpuSeconds);
    family(out, "process_start_time_seconds", "gauge",
           "Start time of the process since the Unix epoch in seconds");
    sample(out, "process_start_time_seconds", "", m.Process.StartTime);
}

}  // namespace view
