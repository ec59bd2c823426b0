/*
 * Turns the text of the command line and of the credentials file into checked values, touching
 * neither files nor network. The parsers cut string views out of the caller's text, return early
 * with an error text, and copy what is good into the result at the end. ParseBrokerUrl and
 * BrokerUrl are counterparts: one strips an IPv6 address of its brackets and fills in the scheme's
 * port, the other writes both out again. IsTopicPrefix judges a whole prefix and leaves it alone,
 * while TopicSafe rewrites a single name and cannot refuse it.
 */
#include "view/server/mqtt/mqtt_settings.hpp"

#include <algorithm>
#include <charconv>

namespace view {

namespace {

// Checks length and characters, not whether the text forms a real address. 253 is the longest name
// DNS carries. The dot is allowed in brackets for forms such as ::ffff:10.0.0.1.
bool isHost(std::string_view host, bool bracketed) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    const std::string_view allowed = bracketed
                                         ? "0123456789abcdefABCDEF:."
                                         : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
    return host.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

std::expected<BrokerAddress, std::string> ParseBrokerUrl(std::string_view url) {
    std::string quoted(1, '\'');
    quoted += url;
    quoted += '\'';
    BrokerAddress broker;
    std::string_view rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
    } else if (url.starts_with("mqtts://")) {
        broker.Tls = true;
        // The default for TLS, replaced further down when the URL has a port of its own.
        broker.Port = MqttsPort;
        rest = url.substr(8);
    } else {
        return std::unexpected("--mqtt wants mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not " + quoted);
    }
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    // Has to come before the split at the colon: in user:word@host the first colon would be taken
    // for the port's.
    if (rest.find_first_of("/@?#") != std::string_view::npos) {
        return std::unexpected("--mqtt wants no path, user or query in the URL (the login is in a file): " +
                               quoted);
    }
    std::string_view host = rest;
    std::string_view port;
    bool bracketed = false;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return std::unexpected("--mqtt: an IPv6 address without its closing bracket: " + quoted);
        }
        // For [::1]:1884 close is 4, so the host is the 3 characters ::1. Empty brackets leave an
        // empty host, which isHost refuses.
        host = rest.substr(1, close - 1);
        bracketed = true;
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) {
                return std::unexpected("--mqtt: only :PORT may follow the address: " + quoted);
            }
            port = after.substr(1);
            if (port.empty()) {
                return std::unexpected("--mqtt: an empty port: " + quoted);
            }
        }
    } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon: fe80::1 without brackets leaves ":1" as its port and fails
        // the number check.
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            return std::unexpected("--mqtt: an empty port: " + quoted);
        }
    }
    if (!isHost(host, bracketed)) {
        return std::unexpected("--mqtt wants a host name or an address, not " + quoted);
    }
    // An empty port can only mean that none was given, as a bare colon has already returned an
    // error; the scheme's default then stays.
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars stops at the first character that is no digit without calling it an error, so
        // 1883x is caught by comparing end.
        if (ec != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535) {
            return std::unexpected("--mqtt wants a port from 1 to 65535, not " + quoted);
        }
        broker.Port = static_cast<int>(number);
    }
    broker.Host = host;
    return broker;
}

std::string BrokerUrl(const BrokerAddress& broker) {
    // isHost lets a colon through only for a bracketed host, so a colon marks an address that
    // needs its brackets back.
    const bool v6 = broker.Host.find(':') != std::string::npos;
    return (broker.Tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + broker.Host + "]" : broker.Host) + ":" +
           std::to_string(broker.Port);
}

std::expected<Login, std::string> ParseCredentials(std::string_view text) {
    // Takes one line off the front of text, so the two calls below depend on their order. Without
    // a line feed nl is npos, and nl + 1 would wrap to 0 and remove nothing, hence the separate
    // case.
    const auto line = [&text]() {
        const std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (l.ends_with('\r')) {
            l.remove_suffix(1);
        }
        return l;
    };
    const std::string_view user = line();
    const std::string_view password = line();
    if (user.empty()) {
        return std::unexpected(std::string("the first line, the user name, is empty"));
    }
    // Both lines are gone from text by now, so further line breaks are tolerated and anything else
    // is not. A missing second line gives an empty password, not an error.
    if (text.find_first_not_of("\r\n") != std::string_view::npos) {
        return std::unexpected(std::string("more than two lines: the user name, then the password"));
    }
    if (std::ranges::any_of(user, [](char c) { return c == '\0'; }) ||
        std::ranges::any_of(password, [](char c) { return c == '\0'; })) {
        return std::unexpected(std::string("a NUL character in the user name or the password"));
    }
    return Login{.User = std::string(user), .Password = std::string(password)};
}

// The set of forbidden characters is built with its length, 3, because the NUL in it would
// otherwise end the literal early.
bool IsTopicPrefix(std::string_view prefix) {
    return !prefix.empty() && prefix.size() <= 200 && !prefix.starts_with('/') && !prefix.ends_with('/') &&
           prefix.find("//") == std::string_view::npos &&
           prefix.find_first_of(std::string_view("+#\0", 3)) == std::string_view::npos;
}

// Works byte by byte and keeps the length: a letter of two bytes in UTF-8 becomes two underscores.
// Different names can come out alike, as "a b" and "a.b" both give a_b.
std::string TopicSafe(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) {
            c = '_';
        }
    }
    return out;
}

}  // namespace view
