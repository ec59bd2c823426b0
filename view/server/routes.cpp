/*
 * Answers one request: Answer checks the method, finds the first row of the route table that
 * matches the path and calls that row's handler, which writes into the Reply. A long reply's
 * handler may also leave a state in r.Long. Refusals are written here and never reach a handler.
 */
#include "view/server/routes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "view/server/admission.hpp"
#include "view/server/assets.hpp"
#include "view/server/csv_download.hpp"
#include "view/server/file_download.hpp"
#include "view/server/live_stream.hpp"

namespace view {

namespace {

enum class Match : std::uint8_t {
    Exact,   // the path itself
    Prefix,  // the path and any below it
    Page,    // one of the page's files (assets.hpp)
};

struct Route {
    Match How;
    std::string_view Path;
    bool Long;  // holds its connection for long: under the LongSlots cap
    void (*Handle)(Reply& r, const Request& req, const Context& ctx);
};

// A long reply's handler as a row's: the reply holds its state, if it starts.
template <auto Start>
void startLong(Reply& r, const Request& req, const Context& ctx) {
    // If Start returns no state, r.Long is left alone and the reply is whatever Start put in
    // r.Out.
    if (auto state = Start(r.Out, req, ctx)) {
        r.Long = std::move(*state);
    }
}

// The first matching row answers, so a Prefix row must not stand before an Exact row whose path it
// also covers. The Page row's Path is empty because matches does not read it.
constexpr std::array Routes{
    Route{.How = Match::Page, .Path = "", .Long = false, .Handle = ServePage},
    Route{.How = Match::Exact, .Path = "/events", .Long = true, .Handle = startLong<StartLiveStream>},
    Route{.How = Match::Exact, .Path = "/events.json", .Long = false, .Handle = ServeEventList},
    Route{.How = Match::Prefix, .Path = EventsPrefix, .Long = true, .Handle = startLong<StartEventDownload>},
    Route{.How = Match::Exact, .Path = "/recordings.json", .Long = false, .Handle = ServeRecordingList},
    Route{.How = Match::Prefix,
          .Path = RecordingsPrefix,
          .Long = true,
          .Handle = startLong<StartRecordingDownload>},
    Route{.How = Match::Exact, .Path = "/metrics", .Long = false, .Handle = ServeMetrics},
    Route{.How = Match::Exact, .Path = "/record.csv", .Long = true, .Handle = startLong<StartCsvDownload>},
    Route{.How = Match::Exact, .Path = "/spectrum.csv", .Long = false, .Handle = ServeSpectrum},
};

bool matches(const Route& route, std::string_view path) {
    switch (route.How) {
        case Match::Exact: return path == route.Path;
        case Match::Prefix: return path.starts_with(route.Path);
        case Match::Page:
            return std::ranges::any_of(Assets(), [path](const Asset& a) { return a.Path == path; });
    }
    return false;
}

constexpr std::string_view TooManyLong =
    "too many clients: mpu6050-view serves 32 live streams and downloads at a time; try again shortly\n";
// Ties the text to the constant: changing LongSlots stops the build until the message is changed
// too.
static_assert(LongSlots == 32, "TooManyLong names the number");

}  // namespace

void Answer(Reply& r, const Request& req, const Context& ctx, bool longAllowed) {
    const bool head = req.Method == "HEAD";
    if (req.Method != "GET" && !head) {
        AppendTextResponse(r.Out, 405, "the view is read-only: GET and HEAD only\n", "Allow: GET, HEAD\r\n");
        return;
    }
    // An unknown path gets its 404 before the cap is looked at, so a 503 is given only for a route
    // that exists.
    const auto* route = std::ranges::find_if(Routes, [&req](const Route& k) { return matches(k, req.Path); });
    if (route == Routes.end()) {
        AppendTextResponse(r.Out, 404, "not found\n");
        return;
    }
    // HEAD passes even when long replies are not allowed, since its answer has no body to hold the
    // connection with. Short routes ignore the cap, so the page and /metrics still answer while
    // downloads fill it.
    if (route->Long && !head && !longAllowed) {
        AppendTextResponse(r.Out, 503, TooManyLong, RetryAfter);
        return;
    }
    route->Handle(r, req, ctx);
}

}  // namespace view
