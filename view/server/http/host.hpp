// Which names the view answers to. A web page elsewhere can point a name of
// its own at the view's address (DNS rebinding) and then read the view as if
// it were its own site; the browser still sends that name as Host. So a
// request is served only when it addresses the view by an IP literal,
// localhost, the machine's own host name (also with .local), or a name the
// user allowed with --allow-host.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view/server/http/http.hpp"

namespace view {

struct HostNames {
    std::vector<std::string> Names;  // lower case, without a trailing dot
};

// The names for a machine called hostname (gethostname; may be empty) and
// those given with --allow-host.
HostNames MakeHostNames(std::string_view hostname, std::span<const std::string> allowed);

// Whether a Host value ("name", "name:port", "1.2.3.4:80", "[::1]:80")
// addresses the view: the port is ignored, case does not matter, a trailing
// dot is allowed.
bool HostAllowed(const HostNames& names, std::string_view host);

// Whether the request may be served: an HTTP/1.0 request without Host comes
// from no browser (every browser sends Host), so it cannot be rebound.
bool RequestHostAllowed(const HostNames& names, const Request& req);

// The one-line answer to a request for another name (421).
inline constexpr std::string_view UnknownHostText =
    "mpu6050-view does not answer to this host name: use its address, localhost or its host name, "
    "or start it with --allow-host NAME\n";

}  // namespace view
