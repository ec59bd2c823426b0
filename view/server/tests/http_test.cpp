/*
 * Checks how request heads are parsed and response heads are written. ParseRequest gets the bytes
 * received so far and answers Complete with the request's parts, Incomplete when the empty line
 * has not come yet, or Bad. The response tests write heads with AppendTextResponse and AppendHead,
 * and use HeadLength to find where a head ends and its body begins.
 */
#include "view/server/http/http.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(ParseRequest, ReadsMethodTargetHostAndGzip) {
    struct Case {
        // A std::string and not a view of a literal, so that a head can hold a NUL byte.
        std::string Head;
        view::RequestStatus Status;
        // Filled in for Complete cases only; the others leave them empty, and they are not
        // compared.
        std::string_view Method, Path, Host;
        bool HasHost, Gzip;
    };
    using S = view::RequestStatus;
    const std::vector<Case> cases{
        {"GET / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n", S::Complete, "GET", "/",
         "x", true, true},
        {"HEAD /record.csv?x=1 HTTP/1.0\r\n\r\n", S::Complete, "HEAD", "/record.csv", "", false, true},
        // Bare LF line ends, and empty lines before the request line.
        {"GET /app.js HTTP/1.1\nHost: board:8080\n\n", S::Complete, "GET", "/app.js", "board:8080", true,
         true},
        {"\r\n\nGET / HTTP/1.1\r\nHost: h\n\r\n", S::Complete, "GET", "/", "h", true, true},
        // Absolute form: its authority is the host, whatever Host says.
        {"GET http://[::1]:8080/metrics?a=b HTTP/1.1\r\nHost: other\r\n\r\n", S::Complete, "GET", "/metrics",
         "[::1]:8080", true, true},
        {"GET HTTP://board HTTP/1.1\r\nHost: board\r\n\r\n", S::Complete, "GET", "/", "board", true, true},
        {"GET http://board?x HTTP/1.0\r\n\r\n", S::Complete, "GET", "/", "board", true, true},
        // Accept-Encoding: none at all admits any coding; otherwise gzip must be
        // listed with a weight, or "*" with gzip unlisted.
        {"GET / HTTP/1.1\r\nHost: h\r\naccept-encoding: br;q=1.0, GZIP;q=0.5\r\n\r\n", S::Complete, "GET",
         "/", "h", true, true},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: x-gzip\r\n\r\n", S::Complete, "GET", "/", "h", true,
         true},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: *\r\n\r\n", S::Complete, "GET", "/", "h", true, true},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: br\r\nAccept-Encoding: gzip\r\n\r\n", S::Complete,
         "GET", "/", "h", true, true},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip;q=0, identity\r\n\r\n", S::Complete, "GET", "/",
         "h", true, false},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip; Q=0.000, *\r\n\r\n", S::Complete, "GET", "/",
         "h", true, false},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: *;q=0\r\n\r\n", S::Complete, "GET", "/", "h", true,
         false},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: identity\r\n\r\n", S::Complete, "GET", "/", "h", true,
         false},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding:\r\n\r\n", S::Complete, "GET", "/", "h", true, false},
        {"GET / HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip;q=0.001\r\n\r\n", S::Complete, "GET", "/", "h",
         true, true},
        {"POST /events HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", S::Complete, "POST", "/events",
         "h", true, true},
        {"GET / HTTP/1.1\r\nHost: x\r\n", S::Incomplete, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", S::Incomplete, "", "", "", false, false},
        {"GET / HTTP/1.1\nHost: x\n", S::Incomplete, "", "", "", false, false},
        {"GET / HTTP/1.1\r\n\r\n", S::Bad, "", "", "", false, false},  // HTTP/1.1 without Host
        {"GET http://h/ HTTP/1.1\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET http://user@h/ HTTP/1.1\r\nHost: h\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET http:///x HTTP/1.1\r\nHost: h\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET ftp://h/ HTTP/1.1\r\nHost: h\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/2\r\nHost: h\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET ../etc/passwd HTTP/1.1\r\nHost: h\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET /\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET  / HTTP/1.1\r\nHost: h\r\n\r\n", S::Bad, "", "", "", false, false},
        {" / HTTP/1.1\r\n\r\n", S::Bad, "", "", "", false, false},
        {"G\x01T / HTTP/1.1\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: h\r\nno colon here\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n", S::Bad, "", "", "", false, false},
        {"GET / HTTP/1.1\r\nHost: h\rX: y\r\n\r\n", S::Bad, "", "", "", false, false},
        {std::string("GET / HTTP/1.1\r\nHost: h\r\nX: \0\r\n\r\n", 33), S::Bad, "", "", "", false, false},
    };
    for (const Case& c : cases) {
        // A head that stops after "\r\n\r" is Incomplete, as the next byte may finish it. The POST
        // is Complete at its empty line, with the body's "abc" left out of the parsed parts.
        const view::ParsedRequest p = view::ParseRequest(c.Head);
        EXPECT_EQ(p.Status, c.Status) << c.Head;
        // For Bad and Incomplete the status is all that is promised here, so the request's fields
        // must not be relied on.
        if (c.Status == S::Complete) {
            EXPECT_EQ(p.Req.Method, c.Method) << c.Head;
            EXPECT_EQ(p.Req.Path, c.Path) << c.Head;
            EXPECT_EQ(p.Req.Host, c.Host) << c.Head;
            EXPECT_EQ(p.Req.HasHost, c.HasHost) << c.Head;
            EXPECT_EQ(p.Req.AcceptsGzip, c.Gzip) << c.Head;
        }
    }
}

TEST(Responses, CarryTheSecurityHeadersAndAnExactLength) {
    std::string out;
    view::AppendTextResponse(out, 404, "not found\n");
    EXPECT_TRUE(out.starts_with("HTTP/1.1 404 Not Found\r\n")) << out;
    // Most of these begin with the line end before them, so they match only at the start of a
    // header line. "frame-ancestors 'none'" is followed by a line end, so it has to close the
    // policy. The length of 10 is the nine characters of "not found" and the newline.
    for (const char* header : {"\r\nContent-Security-Policy: default-src 'none'; script-src 'self';",
                               "frame-ancestors 'none'\r\n", "\r\nX-Frame-Options: DENY\r\n",
                               "\r\nX-Content-Type-Options: nosniff\r\n", "\r\nContent-Length: 10\r\n"}) {
        EXPECT_NE(out.find(header), std::string::npos) << header;
    }
    // The body follows the empty line directly and nothing comes after it.
    EXPECT_TRUE(out.ends_with("\r\n\r\nnot found\n"));
}

TEST(Responses, TheHeadEndsAtTheFirstEmptyLine) {
    // Bodies that hold empty lines of their own (an event stream's, CRLFs).
    for (const std::string_view body : {"", "x", "\r\n\r\n", "retry: 1000\n\ndata: {}\n\n", "a\r\n\r\nb"}) {
        std::string out;
        // No length is given, as for an event stream whose end is not known when the head is sent.
        // The extra header brings its own line end.
        view::AppendHead(out, 200, "text/event-stream", std::nullopt, "Extra: 1\r\n");
        // Taken before the body is added, so it is the true length of the head. With the body
        // "\r\n\r\n", a search that took the last empty line would come out four bytes too long.
        const std::size_t head = out.size();
        out += body;
        EXPECT_EQ(view::HeadLength(out), head) << body;
    }
    const std::string_view cut = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";  // no empty line yet
    // Without an empty line everything so far counts as head, so the result is the full size and
    // not an error value.
    EXPECT_EQ(view::HeadLength(cut), cut.size());
}

}  // namespace
