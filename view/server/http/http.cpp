#include "view/server/http/http.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace view {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 11> Reasons{{
    {200, "OK"},
    {206, "Partial Content"},
    {400, "Bad Request"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {416, "Range Not Satisfiable"},
    {421, "Misdirected Request"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
}};

std::string_view reason(int status) {
    for (const auto& [code, text] : Reasons) {
        if (code == status) {
            return text;
        }
    }
    return "Error";
}

constexpr std::size_t Npos = std::string_view::npos;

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

bool startsIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// What a method or a field name is made of (a token, RFC 9110 5.6.2), and a
// Host value (uri-host [":" port], RFC 3986, IPv6 literals in brackets).
constexpr std::string_view TokenChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`|~";
constexpr std::string_view HostChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:[]%";

bool isToken(std::string_view s) { return !s.empty() && s.find_first_not_of(TokenChars) == Npos; }

bool isHostValue(std::string_view s) { return s.find_first_not_of(HostChars) == Npos; }

// Where the head ends: just past its empty line, or Npos while it has not come.
std::size_t headEnd(std::string_view data) {
    for (std::size_t i = data.find('\n'); i != Npos; i = data.find('\n', i + 1)) {
        if (i + 1 < data.size() && data[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') {
            return i + 3;
        }
    }
    return Npos;
}

// The first line of text without its end (CRLF or LF); text moves past it.
std::string_view nextLine(std::string_view& text) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == Npos ? text.size() : eol + 1);
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// Whether parameters ("q=0.000", "Q=0") give the weight 0.
bool zeroWeight(std::string_view params) {
    while (!params.empty()) {
        const std::size_t semi = params.find(';');
        const std::string_view param = TrimBlanks(params.substr(0, semi));
        params = semi == Npos ? std::string_view{} : params.substr(semi + 1);
        if (param.size() >= 3 && lower(param[0]) == 'q' && param[1] == '=') {
            const std::string_view q = param.substr(2);
            return q[0] == '0' && (q.size() == 1 || (q[1] == '.' && q.find_first_not_of('0', 2) == Npos));
        }
    }
    return false;
}

// What the Accept-Encoding fields say about gzip (RFC 9110 12.5.3). No
// field: any coding will do. A field: gzip (or x-gzip) with a weight above
// 0, or else "*" with one; a listing of gzip wins over "*".
struct Codings {
    bool Present = false;
    std::optional<bool> Gzip;  // listed: acceptable or refused
    std::optional<bool> Any;

    void Add(std::string_view value) {
        Present = true;
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            const std::string_view item = value.substr(0, comma);
            value = comma == Npos ? std::string_view{} : value.substr(comma + 1);
            const std::size_t semi = item.find(';');
            const std::string_view coding = TrimBlanks(item.substr(0, semi));
            const bool acceptable = semi == Npos || !zeroWeight(item.substr(semi + 1));
            if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip")) {
                Gzip = acceptable;
            } else if (coding == "*") {
                Any = acceptable;
            }
        }
    }

    [[nodiscard]] bool AcceptsGzip() const { return !Present || Gzip.value_or(Any.value_or(false)); }
};

// The request target: origin-form ("/path?query") or absolute-form
// ("http://authority/path?query", whose authority names the host).
bool readTarget(std::string_view target, Request& req) {
    if (const std::size_t mark = target.find('?'); mark != Npos) {
        req.Query = target.substr(mark + 1);
    }
    if (target.starts_with('/')) {
        req.Path = target.substr(0, target.find('?'));
        return true;
    }
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (!startsIgnoringCase(target, scheme)) {
            continue;
        }
        target.remove_prefix(scheme.size());
        const std::size_t authorityEnd = target.find_first_of("/?");
        req.Host = target.substr(0, authorityEnd);
        req.HasHost = true;
        const std::string_view rest = authorityEnd == Npos ? std::string_view{} : target.substr(authorityEnd);
        req.Path = rest.starts_with('/') ? rest.substr(0, rest.find('?')) : "/";
        return !req.Host.empty() && req.Host.find('@') == Npos && isHostValue(req.Host);
    }
    return false;
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

ParsedRequest ParseRequest(std::string_view data) {
    // Empty lines before the request line are passed over (RFC 9112 2.2).
    while (data.starts_with("\r\n") || data.starts_with('\n')) {
        data.remove_prefix(data.starts_with('\n') ? 1 : 2);
    }
    const std::size_t end = headEnd(data);
    if (end == Npos) {
        return {};
    }
    std::string_view head = data.substr(0, end);
    const ParsedRequest bad{.Status = RequestStatus::Bad, .Req = {}};
    // A CR anywhere but before an LF (RFC 9112 2.2), or a NUL.
    for (std::size_t cr = head.find('\r'); cr != Npos; cr = head.find('\r', cr + 1)) {
        if (head[cr + 1] != '\n') {
            return bad;
        }
    }
    if (head.find('\0') != Npos) {
        return bad;
    }

    // Request line: METHOD SP TARGET SP HTTP/1.x
    const std::string_view line = nextLine(head);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == Npos ? Npos : line.find(' ', sp1 + 1);
    if (sp2 == Npos) {
        return bad;
    }
    ParsedRequest parsed{.Status = RequestStatus::Complete, .Req = {}};
    Request& req = parsed.Req;
    req.Method = line.substr(0, sp1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(req.Method) || !readTarget(line.substr(sp1 + 1, sp2 - sp1 - 1), req) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return bad;
    }

    // Field lines: "Name: value", up to the empty line.
    bool hostField = false;
    Codings codings;
    for (std::string_view field = nextLine(head); !field.empty(); field = nextLine(head)) {
        const std::size_t colon = field.find(':');
        if (colon == Npos || !isToken(field.substr(0, colon))) {
            return bad;  // also a folded line (leading blank) and a blank before the colon
        }
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = TrimBlanks(field.substr(colon + 1));
        if (equalsIgnoringCase(name, "host")) {
            if (hostField || !isHostValue(value)) {
                return bad;  // RFC 9112 3.2: one Host, and a valid one
            }
            hostField = true;
            if (!req.HasHost) {  // an absolute target's authority takes precedence
                req.Host = value;
                req.HasHost = true;
            }
        } else if (equalsIgnoringCase(name, "accept-encoding")) {
            codings.Add(value);
        } else if (equalsIgnoringCase(name, "range")) {
            req.Range = value;
        }
    }
    if (version == "HTTP/1.1" && !hostField) {
        return bad;  // RFC 9112 3.2: HTTP/1.1 requires Host
    }
    req.AcceptsGzip = codings.AcceptsGzip();
    return parsed;
}

void AppendHead(std::string& out, int status, std::string_view contentType, std::optional<std::size_t> length,
                std::string_view extra) {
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

std::size_t HeadLength(std::string_view response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == Npos ? response.size() : end + 4;
}

}  // namespace view
