/*
 * Builds topics and JSON payloads as plain strings and sends nothing itself. DiscoveryMessages
 * runs one lambda over the fixed table of input entities and then hands it to ForEachEntity for
 * those of the analyses, so both kinds get the same payload layout. AppendState writes the object
 * that the table's templates read by member name: renaming a key such as read_failures_total means
 * changing its template too. The topics' text is embedded in the discovery payloads, so the state
 * has to go out under the same MqttTopics that were announced.
 */
#include "view/server/mqtt/mqtt_payload.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "view/server/mqtt/mqtt_settings.hpp"

namespace view {

namespace {

// The writer lives for this one call, so the text in out is what one member hands on to the next.
// The caller appends the value right after, which lets raw tokens such as true, [ and { follow a
// key.
void member(std::string& out, std::string_view key) {
    JsonWriter w{out};
    Key(w, key);
}

void putString(std::string& out, std::string_view text) { AppendJsonString(out, text); }

// The input's entities: the sensor's state, whether there is a problem, the
// failed reads and the groups read. All of them about the sensor's health
// and the input, none a reading: Home Assistant's diagnostics.
constexpr std::array<Entity, 4> InputEntities{{
    {"sensor", "state", "Sensor state", "{{ value_json.state }}", "", "enum", "", true},
    {"binary_sensor", "problem", "Problem", "{{ 'ON' if value_json.problem else 'OFF' }}", "", "problem", "",
     true},
    {"sensor", "read_failures", "Read failures", "{{ value_json.read_failures_total }}", "", "",
     "total_increasing", true},
    {"sensor", "groups", "Groups", "{{ value_json.groups }}", "", "", "total_increasing", true},
}};

}  // namespace

// The prefix is joined as it comes: mpu6050/shed gives mpu6050/shed/state, while a trailing slash
// would leave an empty topic level, which IsTopicPrefix rules out.
MqttTopics TopicsUnder(std::string_view prefix) {
    std::string p(prefix);
    return MqttTopics{.State = p + "/state", .Events = p + "/event", .Availability = p + "/availability"};
}

std::vector<MqttMessage> DiscoveryMessages(const Device& device, const MqttTopics& topics,
                                           std::string_view discoveryPrefix, const Analyses& all) {
    // The node serves as a topic level, as the device's identifier and as the start of the unique
    // ids, so the board's name is reduced to fit all three: "shed 1" gives mpu6050_shed_1.
    const std::string node = "mpu6050_" + TopicSafe(device.Board);
    std::vector<MqttMessage> messages;
    const auto add = [&](const Entity& e) {
        std::string p = "{";
        member(p, "name");
        putString(p, e.Name);
        member(p, "has_entity_name");
        p += "true";
        member(p, "unique_id");
        putString(p, node + "_" + std::string(e.Id));
        member(p, "state_topic");
        // An entity that lists event types reads the events' topic, one without reads the state.
        // The same emptiness test decides below whether event_types is written.
        putString(p, e.EventTypes.empty() ? topics.State : topics.Events);
        if (!e.Template.empty()) {
            member(p, "value_template");
            putString(p, e.Template);
        }
        if (!e.EventTypes.empty()) {
            member(p, "event_types");
            p += '[';
            for (const std::string_view type : e.EventTypes) {
                // The first element is known by the address of its text, not by its content, so
                // the types have to point to distinct storage: a later one sharing the first one's
                // pointer would get no comma.
                if (type.data() != e.EventTypes.front().data()) {
                    p += ',';
                }
                putString(p, type);
            }
            p += ']';
        }
        member(p, "availability_topic");
        putString(p, topics.Availability);
        if (!e.Unit.empty()) {
            member(p, "unit_of_measurement");
            putString(p, e.Unit);
        }
        if (!e.DeviceClass.empty()) {
            member(p, "device_class");
            putString(p, e.DeviceClass);
        }
        if (!e.StateClass.empty()) {
            member(p, "state_class");
            putString(p, e.StateClass);
        }
        // The test is on the device class, not on the id, so an enum entity of an analysis would
        // be given the sensor's states as its options too. The cast from an index needs the states
        // numbered from 0 without gaps.
        if (e.DeviceClass == "enum") {
            member(p, "options");
            p += '[';
            for (std::size_t s = 0; s < SensorStates; ++s) {
                if (s > 0) {
                    p += ',';
                }
                putString(p, StateName(static_cast<SensorState>(s)));
            }
            p += ']';
            member(p, "json_attributes_topic");
            putString(p, topics.State);
            member(p, "json_attributes_template");
            putString(p, "{{ {'reason': value_json.reason} | tojson }}");
        }
        if (e.Diagnostic) {
            member(p, "entity_category");
            putString(p, "diagnostic");
        }
        member(p, "device");
        p += '{';
        member(p, "identifiers");
        p += '[';
        putString(p, node);
        p += ']';
        member(p, "name");
        putString(p, device.Board);
        member(p, "manufacturer");
        putString(p, "InvenSense");
        member(p, "model");
        putString(p, "MPU-6050");
        member(p, "sw_version");
        putString(p, "mpu6050-view " + device.Version);
        member(p, "configuration_url");
        putString(p, device.PageUrl);
        p += "}}";
        messages.push_back(MqttMessage{.Topic = std::string(discoveryPrefix) + "/" +
                                                std::string(e.Component) + "/" + node + "/" +
                                                std::string(e.Id) + "/config",
                                       .Payload = std::move(p)});
    };
    for (const Entity& e : InputEntities) {
        add(e);
    }
    ForEachEntity(all, add);
    return messages;
}

void AppendState(std::string& out, const Status& s, const Analyses& all, double now, double window) {
    JsonWriter w{out};
    out += '{';
    Key(w, "time");
    Num(w, std::round(s.Time * 1000) / 1000);
    // The analyses write into the same open object, so their keys must differ from those written
    // here before and after them.
    WriteState(w, all, Moment{.Now = now, .Input = s, .Window = window});
    Key(w, "state");
    Text(w, StateName(s.Sensor.State));
    Key(w, "reason");
    Text(w, s.Sensor.Reason);
    Key(w, "problem");
    // A state added to the enumeration later counts as a problem unless it is Ok.
    Truth(w, s.Sensor.State != SensorState::Ok);
    std::uint64_t total = 0;
    for (const auto& [name, counts] :
         {std::pair{std::string_view("read_failures"), &s.Sensor.Total},
          std::pair{std::string_view("read_failures_last_minute"), &s.Sensor.LastMinute}}) {
        Key(w, name);
        out += '{';
        for (std::size_t r = 0; r < SensorReadings; ++r) {
            Key(w, ReadingName(static_cast<SensorReading>(r)));
            // A double holds whole numbers exactly up to 2^53, far more than these counts need.
            Num(w, static_cast<double>((*counts)[r]));
        }
        out += '}';
    }
    for (const std::uint64_t n : s.Sensor.Total) {
        total += n;
    }
    Key(w, "read_failures_total");
    Num(w, static_cast<double>(total));
    Key(w, "groups");
    Num(w, static_cast<double>(s.Count.Groups));
    Key(w, "input_open");
    Truth(w, !s.Ended);
    out += '}';
}

}  // namespace view
