// The view's listening socket.
#pragma once

#include <expected>
#include <string>

#include "posix/fd.hpp"

namespace view {

struct Listener {
    posix::Fd Sock;
    std::string Url;  // http://HOST:PORT/ with the port actually bound
};

// A non-blocking listening socket on host:port (port 0: any free one). The
// error is the system's description ("address already in use"). With
// freeBind, an address the machine does not have (yet) is bound all the same
// (IP_FREEBIND): connections to it are accepted once it is configured.
std::expected<Listener, std::string> Listen(const std::string& host, const std::string& port,
                                            bool freeBind = false);

}  // namespace view
