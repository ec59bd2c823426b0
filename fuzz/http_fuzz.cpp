// Fuzz target: a request head as a client may send it, and the host rule
// applied to its Host. Checked: a complete request has a method that is a
// token, a path that begins with '/' and has no query, and a Host when it is
// HTTP/1.1; what the parser decides on a part of the input it decides the
// same on the whole (a head is judged when its empty line arrives, whatever
// follows); the host rule ignores case and a port.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "view/server/http/host.hpp"
#include "view/server/http/http.hpp"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool within(std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool same(const view::ParsedRequest& a, const view::ParsedRequest& b) {
    return a.Status == b.Status && a.Req.Method == b.Req.Method && a.Req.Path == b.Req.Path &&
           a.Req.Host == b.Req.Host && a.Req.HasHost == b.Req.HasHost &&
           a.Req.AcceptsGzip == b.Req.AcceptsGzip;
}

// The request line: the first line after any empty ones, without its end.
std::string_view requestLine(std::string_view s) {
    s.remove_prefix(std::min(s.size(), s.find_first_not_of("\r\n")));
    s = s.substr(0, s.find('\n'));
    return s.ends_with('\r') ? s.substr(0, s.size() - 1) : s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const view::ParsedRequest whole = view::ParseRequest(input);
    const view::Request& req = whole.Req;
    if (whole.Status == view::RequestStatus::Complete) {
        check(!req.Method.empty() && req.Method.find_first_of(" \t\r\n:") == std::string_view::npos,
              "a method that is not a token");
        check(req.Path.starts_with('/') && req.Path.find_first_of("? \r\n") == std::string_view::npos,
              "a path that does not begin with '/' or holds a query or a blank");
        check(within(req.Method, input) && (within(req.Path, input) || req.Path == "/") &&
                  within(req.Host, input),
              "a view outside the input");
        check(req.HasHost || req.Host.empty(), "a host where there is none");
        check(req.Host.find_first_of(" \t\r\n/@") == std::string_view::npos,
              "a host with a blank, '/' or '@'");
        check(req.HasHost || requestLine(input).ends_with(" HTTP/1.0"), "an HTTP/1.1 request without Host");
    }

    // The same verdict on every part of the input that already holds one.
    for (const std::size_t cut : {size / 2, size / 3, size > 0 ? size - 1 : 0}) {
        const view::ParsedRequest part = view::ParseRequest(input.substr(0, cut));
        check(part.Status == view::RequestStatus::Incomplete || same(part, whole),
              "a part of the input is judged otherwise than the whole");
    }

    // The host rule on the request's Host, or on the input itself.
    static const std::string allowed[] = {"view.example.org"};
    static const view::HostNames names = view::MakeHostNames("board", allowed);
    const std::string_view host = req.HasHost ? req.Host : input.substr(0, 64);
    const bool ok = view::HostAllowed(names, host);
    check(view::HostAllowed(names, upper(host)) == ok, "the host rule minds case");
    const bool bracketed = host.starts_with('[') && host.ends_with(']');
    if (host.find(':') == std::string_view::npos || bracketed) {
        check(view::HostAllowed(names, std::string(host) + ":8080") == ok, "the host rule minds the port");
    }
    return 0;
}
