// The broker the view publishes to, as the command line and the credentials
// file give it: the URL, the CA, the login, the topics' prefixes and how
// often the state goes out. Pure
// parsing, no files read here (mqtt_client.hpp reads them).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace view {

// The command line's --mqtt options as given; Url empty: no publishing.
struct MqttOptions {
    std::string Url;
    std::string Ca;           // the broker's CA file (PEM), for mqtts://
    std::string Credentials;  // the login's file (see ParseCredentials)
    std::string Board;        // the board's name; empty: the machine's host name
    std::string Prefix;       // the topics' prefix; empty: mpu6050/<board>
    std::string DiscoveryPrefix = "homeassistant";
    std::uint32_t Interval = 1;  // s between two states
};

// The states' interval a busy home server may ask for, whole seconds.
inline constexpr std::uint32_t ShortestMqttInterval = 1;
inline constexpr std::uint32_t LongestMqttInterval = 3600;

inline constexpr int MqttPort = 1883;
inline constexpr int MqttsPort = 8883;

struct BrokerAddress {
    bool Tls = false;
    std::string Host;  // a name or an address, IPv6 without its brackets
    int Port = MqttPort;
};

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (an IPv6 address in
// brackets; the port 1883 or 8883 when left out). The error names what is
// wrong in one line.
std::expected<BrokerAddress, std::string> ParseBrokerUrl(std::string_view url);

// The URL of an address, as the log names the broker.
std::string BrokerUrl(const BrokerAddress& broker);

struct Login {
    std::string User;
    std::string Password;
};

// The credentials file: the user name on the first line, the password on
// the second, each line as it is (a final line feed, or CR LF, is not part
// of it). The error never quotes the file's text.
std::expected<Login, std::string> ParseCredentials(std::string_view text);

// A topic prefix one may publish under: not empty, no wildcard ('+', '#'),
// no NUL, no empty level (a leading, trailing or doubled '/').
bool IsTopicPrefix(std::string_view prefix);

// A name made fit for Home Assistant's node and object ids and for a
// topic level: letters, digits, '_' and '-'; anything else becomes '_'.
std::string TopicSafe(std::string_view name);

}  // namespace view
