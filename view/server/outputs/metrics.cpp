/*
 * Turns the input's status, the analyses and the server's figures into one metrics text. Each
 * family's name, type and help stand once, in the constants, and the functions below only pair
 * them with values. AppendMetrics wraps the output string in a MetricsWriter that writeInput,
 * WriteMetrics and its own calls share, so the order of the calls is the order of the text.
 * Nothing is kept from one call to the next.
 */
#include "view/server/outputs/metrics.hpp"

#include <cmath>
#include <string_view>

namespace view {

namespace {

// The counters' names here end in _total and the gauges' do not; a new family should keep to that,
// as Prometheus' naming convention has it.
constexpr Family Groups{"mpu6050_view_groups_total", Counter,
                        "Complete four-line groups read from the monitor"};
constexpr Family Malformed{"mpu6050_view_malformed_lines_total", Counter,
                           "Lines skipped as malformed or out of place"};
constexpr Family DroppedGroups{"mpu6050_view_dropped_groups_total", Counter,
                               "Groups begun but not completed"};
constexpr Family InputOpen{"mpu6050_view_input_open", Gauge,
                           "1 while the monitor's output is still open, 0 once it ended"};
constexpr Family ReadFailures{"mpu6050_read_failures_total", Counter,
                              "Failed reads (the monitor printed zeros)"};
constexpr Family Frozen{"mpu6050_sensor_frozen", Gauge,
                        "1 while the readings are unchanged for 0.5 s or more"};
constexpr Family Unchanged{"mpu6050_readings_unchanged_seconds", Gauge,
                           "Seconds since the readings last changed"};
constexpr Family Stalled{"mpu6050_view_input_stalled", Gauge, "1 while no group came for 1 s or more"};
constexpr Family State{"mpu6050_sensor_state", Gauge, "The sensor's state: 1 for the current one"};
constexpr Family Clients{"mpu6050_view_clients", Gauge, "Connections open to the view"};
constexpr Family Skipped{
    "mpu6050_view_messages_skipped_total", Counter,
    "Live messages not sent to a client that had not read the one before (it gets the news "
    "later)"};
constexpr Family MqttConnected{"mpu6050_view_mqtt_connected", Gauge,
                               "1 while the view is connected to its MQTT broker"};
constexpr Family MqttPublished{"mpu6050_view_mqtt_messages_published_total", Counter,
                               "Messages written to the MQTT broker"};
constexpr Family MqttDropped{
    "mpu6050_view_mqtt_messages_dropped_total", Counter,
    "Messages for the MQTT broker dropped: not connected, or too many not yet written"};
// These three carry the names Prometheus' client libraries give to any process, hence no prefix of
// the view's own.
constexpr Family Resident{"process_resident_memory_bytes", Gauge, "Resident memory size in bytes"};
constexpr Family Cpu{"process_cpu_seconds_total", Counter, "Total user and system CPU time spent in seconds"};
constexpr Family Start{"process_start_time_seconds", Gauge,
                       "Start time of the process since the Unix epoch in seconds"};

// The input's counters and the sensor's health as the view judges it
// (health.hpp).
void writeInput(MetricsWriter& w, const Status& s) {
    // Samples are doubles, so a count is exact up to 2^53.
    Single(w, Groups, static_cast<double>(s.Count.Groups));
    Single(w, Malformed, static_cast<double>(s.Count.Malformed));
    Single(w, DroppedGroups, static_cast<double>(s.Count.Dropped));
    Single(w, InputOpen, s.Ended ? 0.0 : 1.0);
    const Judgement& j = s.Sensor;
    // Announced apart from its samples, since Single in the loop would repeat HELP and TYPE for
    // every reading, and the format allows them once a family.
    Announce(w, ReadFailures);
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        // Nothing is escaped here, so a reading's name must hold no quote, backslash or line feed.
        const std::string labels =
            "{reading=\"" + std::string(ReadingName(static_cast<SensorReading>(r))) + "\"}";
        Sample(w, ReadFailures, labels, static_cast<double>(j.Total[r]));
    }
    Single(w, Frozen, j.Frozen ? 1.0 : 0.0);
    // Rounded to whole milliseconds: 0.51239 becomes 512.39, then 512, and is written 0.512.
    Single(w, Unchanged, std::round(j.Unchanged * 1000) / 1000);
    Single(w, Stalled, j.Stalled ? 1.0 : 0.0);
    Announce(w, State);
    // Every state gets a sample, 1 for the current one and 0 for the others, so that a state just
    // left is seen to fall to 0 instead of vanishing from the scrape.
    for (std::size_t k = 0; k < SensorStates; ++k) {
        const std::string labels = "{state=\"" + std::string(StateName(static_cast<SensorState>(k))) + "\"}";
        Sample(w, State, labels, static_cast<std::size_t>(j.State) == k ? 1.0 : 0.0);
    }
}

}  // namespace

void AppendMetrics(std::string& out, const Status& input, const Analyses& all, double now,
                   const ServerFigures& server, const MqttFigures* mqtt) {
    MetricsWriter w{out};
    writeInput(w, input);
    // The analyses get the same status that writeInput has just written.
    WriteMetrics(w, all, Moment{.Now = now, .Input = input, .Window = MetricsWindow});
    Single(w, Clients, static_cast<double>(server.Clients));
    Single(w, Skipped, static_cast<double>(server.Skipped));
    // Without a client the families are left out altogether: a 0 for connected would read as a
    // lost broker.
    if (mqtt != nullptr) {
        Single(w, MqttConnected, mqtt->Connected ? 1.0 : 0.0);
        Single(w, MqttPublished, static_cast<double>(mqtt->Published));
        Single(w, MqttDropped, static_cast<double>(mqtt->Dropped));
    }
    Single(w, Resident, server.Process.ResidentBytes);
    Single(w, Cpu, server.Process.CpuSeconds);
    Single(w, Start, server.Process.StartTime);
}

}  // namespace view
