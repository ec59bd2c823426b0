/*
 * Resolves a host and port into candidate addresses and returns a listening socket on the first
 * one that can be set up, with the URL that reaches it. Candidates are tried in the resolver's
 * order. One that fails has its socket closed as the loop moves on, and only its error text is
 * kept, so when none works the last failure is the one reported.
 */
#include "view/server/loop/listener.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "posix/error.hpp"

namespace view {

namespace {

std::string gaiText(int rc) {
    // With EAI_SYSTEM the cause is in errno; the other codes have a text of their own, whose first
    // capital is lowered to fit after a prefix.
    if (rc == EAI_SYSTEM) {
        return posix::Describe(errno);
    }
    std::string text = ::gai_strerror(rc);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// IP_FREEBIND or IPV6_FREEBIND, as the socket's family asks.
bool setFreeBind(int sock, int family) {
    const int one = 1;
    return family == AF_INET6 ? ::setsockopt(sock, IPPROTO_IPV6, IPV6_FREEBIND, &one, sizeof one) == 0
                              : ::setsockopt(sock, IPPROTO_IP, IP_FREEBIND, &one, sizeof one) == 0;
}

}  // namespace

std::expected<Listener, std::string> Listen(const std::string& host, const std::string& port, bool freeBind) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return std::unexpected(gaiText(rc));
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    std::string error = "no address";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        posix::Fd sock(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        const int one = 1;
        // The options must be set before bind to affect it. SO_REUSEADDR lets a restarted view
        // bind while old connections on the port linger in TIME_WAIT.
        if (!sock || ::setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            (freeBind && !setFreeBind(sock.Get(), a->ai_family)) ||
            ::bind(sock.Get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(sock.Get(), 64) != 0) {
            error = posix::Describe(errno);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&bound), &len);
        // Read back from the socket, since for port 0 the kernel chose the number.
        const int boundPort =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        const bool v6 = host.find(':') != std::string::npos;
        std::string url = "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort) + "/";
        return Listener{.Sock = std::move(sock), .Url = std::move(url)};
    }
    return std::unexpected(error);
}

}  // namespace view
