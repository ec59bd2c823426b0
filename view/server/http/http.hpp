// The little HTTP/1.1 the view speaks: it reads one request head per
// connection (no body), answers it and closes the connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace view {

struct Request {
    std::string_view Method;  // "GET", "HEAD", ...
    std::string_view Path;    // the target's path, without its query string
    // The name the client addressed: the Host field, or the authority of an
    // absolute-form target (which then takes precedence). HasHost is false
    // only for an HTTP/1.0 request without either.
    std::string_view Host;
    bool HasHost = false;
    bool AcceptsGzip = true;      // false only when the client refuses gzip outright
    std::string_view Range = {};  // the Range field's value, empty when there is none (byte_range.hpp)
    std::string_view Query = {};  // the target's query string, without its '?'
};

enum class RequestStatus { Incomplete, Complete, Bad };

struct ParsedRequest {
    RequestStatus Status = RequestStatus::Incomplete;
    Request Req;
};

// s without the spaces and tabs (a field value's optional white space) at
// either end.
std::string_view TrimBlanks(std::string_view s);

// The request head at the start of data, if it is complete (ends with an
// empty line; lines end with CRLF or a bare LF). Views point into data.
ParsedRequest ParseRequest(std::string_view data);

// The headers every response carries: no framing, no scripts, styles or
// connections but the view's own, no sniffing, no referrer, no caching.
inline constexpr std::string_view CommonHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Frame-Options: DENY\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n";

// The header of a 503 answer: when to try again.
inline constexpr std::string_view RetryAfter = "Retry-After: 5\r\n";

// Appends a response head: the status line, the common headers, the content
// type, the length when known, extra (whole header lines) and the empty line.
void AppendHead(std::string& out, int status, std::string_view contentType, std::optional<std::size_t> length,
                std::string_view extra = {});

// A complete short response with a text body, e.g. for 404.
void AppendTextResponse(std::string& out, int status, std::string_view text, std::string_view extra = {});

// The length of the head at the start of response: through the empty line
// that ends it (all of response when there is none).
std::size_t HeadLength(std::string_view response);

}  // namespace view
