#include "view/server/handlers/live_stream.hpp"

#include <algorithm>

#include "view/server/handlers/routes.hpp"
#include "view/server/http/reply.hpp"
#include "view/server/outputs/frame.hpp"

namespace view {

namespace {

constexpr double Heartbeat = 1;  // s between messages when nothing changes
constexpr std::uint64_t BucketsPerMessage = 500;

// Appends the next message: the first (reset) always, the others when there
// is news or a heartbeat is due; then the analyses' own messages. Whether
// anything was appended.
bool appendNews(LiveStream& s, std::string& out, const Context& ctx, bool reset) {
    const auto& plots = Get<History>(ctx.Units);
    const auto& latest = Get<Latest>(ctx.Units);
    const std::uint64_t from = std::max(s.NextBucket, plots.Oldest());
    const std::uint64_t to = std::min(plots.Next(), from + BucketsPerMessage);
    const Status status = ctx.In.StatusAt(ctx.Now);
    const Moment moment{.Now = ctx.Now, .Input = status, .Window = 0};
    const bool news = from < to || latest.Tick() != s.LastTick || status.Ended != s.EndedSent;
    bool sent = false;
    if (reset || news || ctx.Now - s.LastSend >= Heartbeat) {
        OpenMessage(out, reset, status, latest, plots, from, to);
        JsonWriter w{out};
        WriteFields(w, ctx.Units, moment);
        CloseMessage(out);
        s.NextBucket = to;
        s.LastTick = latest.Tick();
        s.EndedSent = status.Ended;
        s.LastSend = ctx.Now;
        sent = true;
    }
    return WriteNews(out, s.Seen, ctx.Units, moment, reset) || sent;
}

}  // namespace

std::optional<LiveStream> StartLiveStream(std::string& out, const Request& /*req*/, const Context& ctx) {
    AppendHead(out, 200, "text/event-stream", std::nullopt);
    out += "retry: 1000\n\n";
    LiveStream s{.NextBucket = Get<History>(ctx.Units).Oldest()};
    appendNews(s, out, ctx, true);
    return s;
}

Fill Refill(LiveStream& /*s*/, std::string& /*out*/, const Context& /*ctx*/) {
    return Fill::Wait;  // its messages come with the periods
}

// A client that has taken in what it was sent before is sent what it has
// not seen; otherwise it catches up later (nothing waits for it).
Beat OnPeriod(LiveStream& s, std::string& out, bool pending, const Context& ctx) {
    if (pending) {
        return Beat::Skipped;
    }
    return appendNews(s, out, ctx, false) ? Beat::Sent : Beat::Nothing;
}

}  // namespace view
