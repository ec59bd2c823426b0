// What the view publishes to an MQTT broker, as bytes: the state every
// interval (JSON), the events as they are recognised (JSON, written by the
// analyses), the availability's two words and Home Assistant's discovery
// messages, one per entity of one device. Pure: the client
// (mqtt_client.hpp) sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "view/server/analyses/analyses.hpp"
#include "view/server/input/status.hpp"

namespace view {

inline constexpr std::string_view Online = "online";
inline constexpr std::string_view Offline = "offline";

struct MqttTopics {
    std::string State;         // PREFIX/state: the JSON state, every interval
    std::string Events;        // PREFIX/event: each event, as the event entity reads it
    std::string Availability;  // PREFIX/availability: online or offline, retained
};

MqttTopics TopicsUnder(std::string_view prefix);

// The device the entities belong to.
struct Device {
    std::string Board;    // its name, as given or the host name
    std::string Version;  // the view's
    std::string PageUrl;  // the page's address, the device's configuration URL
};

struct MqttMessage {
    std::string Topic;
    std::string Payload;
};

// Home Assistant's discovery messages (to be retained) under
// discoveryPrefix: one device, its sensors, its problem binary_sensor and,
// when the analyses recognise events, its event entity (the input's
// entities, then each analysis's as all were set up), each with a unique
// id, reading the state topic (the event entity: the events' topic) and
// the availability.
std::vector<MqttMessage> DiscoveryMessages(const Device& device, const MqttTopics& topics,
                                           std::string_view discoveryPrefix, const Analyses& all);

// The state at monotonic time now, s being the input's status then: the
// time, each analysis's members (the latest values, their extremes over the
// last window seconds at full rate, the input's rate, the vibration's
// figures), then the sensor's state and reason, the read failures, the
// groups and the input's end. Appends to out: a caller that keeps out
// allocates no more once it has grown.
void AppendState(std::string& out, const Status& s, const Analyses& all, double now, double window);

}  // namespace view
