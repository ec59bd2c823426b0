/*
 * Reads a request's head out of the received bytes and writes the heads and short texts of the
 * answers. ParseRequest works on views into the data, cutting line after line off the front, and
 * keeps the method, the path and whether gzip is accepted. AppendTextResponse builds on
 * AppendHead, and both only add to the end of out.
 */
#include "view/server/http.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace view {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 8> Reasons{{
    {200, "OK"},
    {400, "Bad Request"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
}};

// A status that is not in the table gets "Error".
std::string_view reason(int status) {
    for (const auto& [code, text] : Reasons) {
        if (code == status) {
            return text;
        }
    }
    return "Error";
}

// ASCII only and independent of the locale, unlike std::tolower.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Whether an Accept-Encoding value admits gzip: "gzip" or "*" listed
// without q=0.
bool admitsGzip(std::string_view value) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        const std::size_t semi = item.find(';');
        const std::string_view coding = trim(item.substr(0, semi));
        if (!equalsIgnoringCase(coding, "gzip") && coding != "*") {
            continue;
        }
        // Listed without parameters, the coding is accepted outright.
        if (semi == std::string_view::npos) {
            return true;
        }
        const std::string_view params = trim(item.substr(semi + 1));
        // Refuses a weight of zero in any spelling, by looking for a character other than '0' and
        // '.' after "q=". "q=0.0" has none and is passed over; "q=0.5" has the 5 and admits gzip.
        if (!(params.starts_with("q=0") && params.find_first_not_of("0.", 2) == std::string_view::npos)) {
            return true;
        }
    }
    return false;
}

bool isTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

}  // namespace

ParsedRequest ParseRequest(std::string_view data) {
    // Until the blank line has arrived there is no full head, and the default result is returned.
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    // Keeps the CRLF that ends the last line, so every line in head has one and the searches for
    // it below cannot fail.
    std::string_view head = data.substr(0, end + 2);
    const ParsedRequest bad{.Status = RequestStatus::Bad, .Req = {}};

    // Request line: METHOD SP TARGET SP HTTP/1.x
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    const std::size_t sp1 = line.find(' ');
    // When there is no first space, npos is passed on as it is: npos + 1 would wrap to 0 and
    // search from the start.
    const std::size_t sp2 = line.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0) {
        return bad;
    }
    ParsedRequest parsed{.Status = RequestStatus::Complete, .Req = {}};
    parsed.Req.Method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Anything after the second space belongs to the version, so "GET /a b HTTP/1.1" gives "b
    // HTTP/1.1" and is refused.
    const std::string_view version = line.substr(sp2 + 1);
    for (const char c : parsed.Req.Method) {
        if (!isTokenChar(c)) {
            return bad;
        }
    }
    if (!target.starts_with('/') || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return bad;
    }
    // The path ends before the '?', or takes the whole target when there is none. It is not
    // percent-decoded.
    parsed.Req.Path = target.substr(0, target.find('?'));

    // Header lines: "Name: value".
    while (!head.empty()) {
        const std::size_t eol = head.find("\r\n");
        const std::string_view field = head.substr(0, eol);
        head.remove_prefix(eol + 2);
        const std::size_t colon = field.find(':');
        // One line without a name and a colon makes the whole request bad.
        if (colon == std::string_view::npos || colon == 0) {
            return bad;
        }
        if (equalsIgnoringCase(field.substr(0, colon), "accept-encoding")) {
            parsed.Req.AcceptsGzip = admitsGzip(field.substr(colon + 1));
        }
    }
    return parsed;
}

// extra holds whole header lines, each with its own CRLF, because the blank line that ends the
// head follows it directly. Without a length, Content-Length is left out.
void AppendHead(std::string& out, int status, std::string_view contentType, std::optional<std::size_t> length,
                std::string_view extra) {
    // Room for the 20 digits of the largest 64-bit number, so to_chars cannot fail here and its
    // error is not looked at.
    std::array<char, 24> num{};
    out += "HTTP/1.1 ";
    out.append(num.data(), std::to_chars(num.data(), num.data() + num.size(), status).ptr);
    out += ' ';
    out += reason(status);
    out += "\r\n";
    out += CommonHeaders;
    out += "Content-Type: ";
    out += contentType;
    out += "\r\n";
    if (length) {
        out += "Content-Length: ";
        out.append(num.data(), std::to_chars(num.data(), num.data() + num.size(), *length).ptr);
        out += "\r\n";
    }
    out += extra;
    out += "\r\n";
}

void AppendTextResponse(std::string& out, int status, std::string_view text, std::string_view extra) {
    AppendHead(out, status, "text/plain; charset=utf-8", text.size(), extra);
    out += text;
}

}  // namespace view
