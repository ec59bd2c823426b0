// Publishing to an MQTT broker with Debian's libmosquitto, driven from the
// view's own loop (loop.hpp) and never waiting on the broker: its socket is
// one more descriptor in the epoll set, read and written when ready; once a
// period the client's housekeeping runs and, every interval (a second
// unless set), the state is published (mqtt_payload.hpp).
//
// A broker that is down, slow or unreachable costs the view nothing: a lost
// connection is tried again after a backoff (0.5 s doubling to 8 s), a
// connection that does not complete in 10 s is given up and tried again,
// and a message that cannot be sent (no connection, or too many still
// unsent) is dropped and counted. The state waits for a connection that is
// being made: it is sent once connected, or dropped if the attempt fails.
// Each kind of failure is told once on standard error until the client is
// connected again; the password never is.
//
// The one wait left to the library: the broker's name is resolved with the
// system's resolver at every connection attempt, which may block for as long
// as the resolver takes. An address, or a name in /etc/hosts, never waits.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/server/analyses/analyses.hpp"
#include "view/server/input/intake.hpp"
#include "view/server/loop/loop.hpp"
#include "view/server/mqtt/mosquitto_library.hpp"
#include "view/server/mqtt/mqtt_payload.hpp"
#include "view/server/mqtt/mqtt_settings.hpp"
#include "view/server/outputs/metrics.hpp"

namespace view {

// Everything the client needs, checked at start: the broker, the CA, the
// login and the topics.
struct MqttSetup {
    BrokerAddress Broker;
    std::string Ca;  // empty: the system's CAs (mqtts://)
    std::optional<Login> Credentials;
    std::string Board;
    std::string Prefix;
    std::string DiscoveryPrefix;
    double Interval = 1;  // s between two states
};

// The options as given, made into a setup: the credentials file read (a bare
// file name is looked up in credentialsDirectory, systemd's
// $CREDENTIALS_DIRECTORY, when one is given), the CA file checked, the board
// named after machineName unless given. The error is one line for the log.
std::expected<MqttSetup, std::string> MakeMqttSetup(const MqttOptions& options,
                                                    const std::string& machineName,
                                                    const char* credentialsDirectory);

class MqttClient {
public:
    MqttClient(MqttSetup setup, Device device);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;
    MqttClient(MqttClient&&) = delete;
    MqttClient& operator=(MqttClient&&) = delete;

    // Makes the client and starts connecting; its socket is watched in loop
    // (its events go to OnEvent); the device's entities are those of the
    // analyses as they are set up. The error: the library could not be set
    // up.
    std::expected<void, std::string> Start(Loop& loop, double now, const Analyses& all);

    // The broker's socket is ready (epoll's flags).
    void OnEvent(std::uint32_t flags, double now);

    // Once a period: the housekeeping, the reconnection when due, the
    // events the analyses have recognised and, every interval, the state
    // from the input and the analyses.
    void OnPeriod(double now, const Intake& in, const Analyses& all);

    // The view ends: offline is published and the connection closed, for at
    // most a fraction of a second.
    void Stop();

    [[nodiscard]] const MqttFigures& Figures() const { return figures; }

    // The library's callbacks (C functions call these).
    void Connected(int rc);
    void Disconnected(int rc);
    void Sent();
    void Received(std::string_view topic, std::string_view payload);

private:
    void publish(const std::string& topic, std::string_view payload, bool retain);
    void publishState(double at, const Intake& in, const Analyses& all);
    void publishEvents(double at, const Intake& in, const Analyses& all);
    void announce();  // the discovery messages and the availability
    void attempt(double now);
    void failed(const std::string& why);  // told once, then lost()
    void lost(double now);
    void watch();
    void unwatch();
    void say(const std::string& line) const;

    MqttSetup setup;
    Device device;
    MqttTopics topics;
    std::string birthTopic;  // where Home Assistant announces its start
    std::vector<MqttMessage> discovery;
    Loop* loop = nullptr;
    Mosquitto lib;  // loaded at Start()
    mosquitto* client = nullptr;
    MqttFigures figures;

    int watchedFd = -1;
    std::uint32_t watchedFlags = 0;
    bool connecting = false;  // an attempt is under way
    double attemptStart = 0;
    double retryAt = 0;  // when the next attempt is due, while neither connected nor connecting
    double backoff = 0;
    double nextState = 0;
    bool inputEnded = false;
    bool failureTold = false;   // the failure since the last connection has been told
    bool loginTold = false;     // a refused login has been told
    std::uint64_t pending = 0;  // messages handed to the library and not yet written
    std::string state;          // the state message, its memory kept
    std::string event;          // an event's message, likewise
    NewsCursors eventsSeen{};   // the analyses' events told so far
    double now = 0;
};

}  // namespace view
