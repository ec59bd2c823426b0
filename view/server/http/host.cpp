/*
 * Builds the list of accepted names once, in lower case and without a trailing dot, and checks
 * Host values against it. Address literals are accepted by their form alone, without being looked
 * up in the list.
 */
#include "view/server/http/host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace view {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string normalized(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    std::string out(name);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// Whether text is an address of family (AF_INET: dotted quad, AF_INET6).
bool isAddress(int family, std::string_view text) {
    // inet_pton needs a terminated string, which a view is not. The buffer starts zeroed and the
    // text must be shorter than it, so a zero byte always follows the copy.
    std::array<char, INET6_ADDRSTRLEN + 1> buf{};
    if (text.empty() || text.size() >= buf.size()) {
        return false;
    }
    std::ranges::copy(text, buf.begin());
    std::array<unsigned char, sizeof(in6_addr)> addr{};
    return ::inet_pton(family, buf.data(), addr.data()) == 1;
}

// The value is not used, so an empty port ("localhost:") and 99999 both pass.
bool isPort(std::string_view s) {
    return s.size() <= 5 && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

HostNames MakeHostNames(std::string_view hostname, std::span<const std::string> allowed) {
    HostNames names{.Names = {"localhost"}};
    const std::string host = normalized(hostname);
    if (!host.empty()) {
        const std::string_view local = ".local";
        names.Names.push_back(host);
        // Both forms are listed whichever the machine reports: "Pi" gives "pi" and "pi.local", and
        // "pi.local" gives the same two.
        names.Names.push_back(host.ends_with(local) ? host.substr(0, host.size() - local.size())
                                                    : host + std::string(local));
    }
    for (const std::string& name : allowed) {
        names.Names.push_back(normalized(name));
    }
    return names;
}

bool HostAllowed(const HostNames& names, std::string_view host) {
    // Handled before the port is cut off, since an IPv6 address has colons of its own. Without
    // brackets "::1" is refused, as ":1" is no port.
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view rest = host.substr(close + 1);
        return isAddress(AF_INET6, host.substr(1, close - 1)) &&
               (rest.empty() || (rest.starts_with(':') && isPort(rest.substr(1))));
    }
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) {
            return false;
        }
        host = host.substr(0, colon);
    }
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (host.empty()) {
        return false;
    }
    if (isAddress(AF_INET, host)) {
        return true;
    }
    return std::ranges::any_of(names.Names, [host](const std::string& name) {
        // Only host needs lowering; the names already are.
        return name.size() == host.size() &&
               std::ranges::equal(name, host, [](char a, char b) { return a == lower(b); });
    });
}

bool RequestHostAllowed(const HostNames& names, const Request& req) {
    return req.HasHost ? HostAllowed(names, req.Host) : true;
}

}  // namespace view
