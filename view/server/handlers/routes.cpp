#include "view/server/handlers/routes.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "view/server/handlers/assets.hpp"
#include "view/server/handlers/csv_download.hpp"
#include "view/server/handlers/file_download.hpp"
#include "view/server/handlers/live_stream.hpp"
#include "view/server/handlers/stored_lists.hpp"
#include "view/server/handlers/trends_json.hpp"
#include "view/server/loop/admission.hpp"

namespace view {

namespace {

enum class Match : std::uint8_t {
    Exact,   // the path itself
    Prefix,  // the path and any below it
    Page,    // one of the page's files (assets.hpp)
};

using ShortHandler = Made (*)(Reply& r, const Request& req, const Context& ctx);

// Whether Handle starts a long reply: it returns the reply's state
// (long_reply.hpp) rather than what it made.
template <auto Handle>
constexpr bool StartsLong = !std::is_same_v<decltype(Handle), ShortHandler>;

// Handle's answer to GET in r: whether it is the resource asked for (not a
// refusal). A long reply's state is held by r.
template <auto Handle>
bool make(Reply& r, const Request& req, const Context& ctx) {
    if constexpr (StartsLong<Handle>) {
        auto state = Handle(r.Out, req, ctx);
        if (state) {
            r.Long = std::move(*state);
        }
        return state.has_value();
    } else {
        return Handle(r, req, ctx) == Made::Resource;
    }
}

struct Route {
    Match How;
    std::string_view Path;
    bool Long;  // holds its connection for long: under the LongSlots cap
    bool (*Make)(Reply& r, const Request& req, const Context& ctx);
};

template <auto Handle>
constexpr Route row(Match how, std::string_view path) {
    return Route{.How = how, .Path = path, .Long = StartsLong<Handle>, .Make = make<Handle>};
}

constexpr std::array Routes{
    row<ServePage>(Match::Page, ""),
    row<StartLiveStream>(Match::Exact, "/events"),
    row<StartEventList>(Match::Exact, "/events.json"),
    row<StartEventDownload>(Match::Prefix, EventsPrefix),
    row<StartRecordingList>(Match::Exact, "/recordings.json"),
    row<StartRecordingDownload>(Match::Prefix, RecordingsPrefix),
    row<ServeMetrics>(Match::Exact, "/metrics"),
    row<StartCsvDownload>(Match::Exact, "/record.csv"),
    row<ServeSpectrum>(Match::Exact, "/spectrum.csv"),
    row<StartTrendsAnswer>(Match::Exact, "/trends.json"),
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
static_assert(LongSlots == 32, "TooManyLong names the number");

}  // namespace

void Answer(Reply& r, const Request& req, const Context& ctx, bool longAllowed) {
    const bool head = req.Method == "HEAD";
    if (req.Method != "GET" && !head) {
        AppendTextResponse(r.Out, 405, "the view is read-only: GET and HEAD only\n", "Allow: GET, HEAD\r\n");
        return;
    }
    const auto* route = std::ranges::find_if(Routes, [&req](const Route& k) { return matches(k, req.Path); });
    if (route == Routes.end()) {
        AppendTextResponse(r.Out, 404, "not found\n");
        return;
    }
    if (route->Long && !head && !longAllowed) {
        AppendTextResponse(r.Out, 503, TooManyLong, RetryAfter);
        return;
    }
    // The head alone, but of a reply that waits on the disk (it sends its
    // own); a refusal goes whole.
    if (route->Make(r, req, ctx) && head && !WaitsOnDisk(r)) {
        r.Out.resize(HeadLength(r.Out));
        r.Body = {};
        r.Long = std::monostate{};
    }
}

}  // namespace view
