#include "view/server/http.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseRequest, ReadsMethodPathAndGzip) {
    struct Case {
        std::string Head;
        view::RequestStatus Status;
        std::string_view Method, Path;
        bool Gzip;
    };
    using S = view::RequestStatus;
    const std::vector<Case> cases{
        {"GET / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n", S::Complete, "GET", "/",
         true},
        {"HEAD /record.csv?x=1 HTTP/1.0\r\n\r\n", S::Complete, "HEAD", "/record.csv", false},
        {"GET /app.js HTTP/1.1\r\naccept-encoding: br;q=1.0, GZIP;q=0.5\r\n\r\n", S::Complete, "GET",
         "/app.js", true},
        {"GET /app.js HTTP/1.1\r\nAccept-Encoding: gzip;q=0, identity\r\n\r\n", S::Complete, "GET", "/app.js",
         false},
        {"GET /app.js HTTP/1.1\r\nAccept-Encoding: *\r\n\r\n", S::Complete, "GET", "/app.js", true},
        {"POST /events HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", S::Complete, "POST", "/events", false},
        {"GET / HTTP/1.1\r\nHost: x\r\n", S::Incomplete, "", "", false},
        {"GET / HTTP/2\r\n\r\n", S::Bad, "", "", false},
        {"GET ../etc/passwd HTTP/1.1\r\n\r\n", S::Bad, "", "", false},
        {"GET /\r\n\r\n", S::Bad, "", "", false},
        {" / HTTP/1.1\r\n\r\n", S::Bad, "", "", false},
        {"G\x01T / HTTP/1.1\r\n\r\n", S::Bad, "", "", false},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", S::Bad, "", "", false},
    };
    for (const Case& c : cases) {
        const view::ParsedRequest p = view::ParseRequest(c.Head);
        EXPECT_EQ(p.Status, c.Status) << c.Head;
        if (c.Status == S::Complete) {
            EXPECT_EQ(p.Req.Method, c.Method) << c.Head;
            EXPECT_EQ(p.Req.Path, c.Path) << c.Head;
            EXPECT_EQ(p.Req.AcceptsGzip, c.Gzip) << c.Head;
        }
    }
}

TEST(Responses, CarryTheSecurityHeadersAndAnExactLength) {
    std::string out;
    view::AppendTextResponse(out, 404, "not found\n");
    EXPECT_TRUE(out.starts_with("HTTP/1.1 404 Not Found\r\n")) << out;
    for (const char* header : {"\r\nContent-Security-Policy: default-src 'none'; script-src 'self';",
                               "frame-ancestors 'none'\r\n", "\r\nX-Frame-Options: DENY\r\n",
                               "\r\nX-Content-Type-Options: nosniff\r\n", "\r\nContent-Length: 10\r\n"}) {
        EXPECT_NE(out.find(header), std::string::npos) << header;
    }
    EXPECT_TRUE(out.ends_with("\r\n\r\nnot found\n"));
}

}  // namespace
