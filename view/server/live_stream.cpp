#include "view/server/live_stream.hpp"

#include <algorithm>

#include "view/server/frame.hpp"
#include "view/server/power_density.hpp"
#include "view/server/stored_log.hpp"

namespace view {

namespace {

constexpr double Heartbeat = 1;  // s between messages when nothing changes
constexpr std::uint64_t BucketsPerMessage = 500;

// Appends the next message: the first (reset) always, the others when there
// is news or a heartbeat is due. Whether one was appended.
bool appendNews(LiveStream& s, std::string& out, const Context& ctx, bool reset) {
    const Input& in = ctx.In;
    const std::uint64_t from = std::max(s.NextBucket, in.Plots().Oldest());
    const std::uint64_t to = std::min(in.Plots().Next(), from + BucketsPerMessage);
    const StoredLog* stored = ctx.Record != nullptr ? ctx.Record->Stored : nullptr;
    const bool news = from < to || in.Last().Tick() != s.LastTick || in.Ended() != s.EndedSent ||
                      (stored != nullptr && stored->Count() != s.Stored);
    if (!reset && !news && ctx.Now - s.LastSend < Heartbeat) {
        return false;
    }
    AppendMessage(out, reset, in.StatusAt(ctx.Now), in.Last(), in.Plots(), from, to);
    s.NextBucket = to;
    s.LastTick = in.Last().Tick();
    s.EndedSent = in.Ended();
    s.LastSend = ctx.Now;
    if (in.Shake().Spectra() != s.Spectra) {  // a new spectrum, about twice a second
        AppendSpectrumMessage(out, in.Shake(), ctx.Now);
        s.Spectra = in.Shake().Spectra();
    }
    for (; stored != nullptr && s.Stored < stored->Count(); ++s.Stored) {
        if (const std::string* json = stored->At(s.Stored)) {
            out += "event: stored\ndata: ";
            out += *json;
            out += "\n\n";
        }
    }
    return true;
}

}  // namespace

std::optional<LiveStream> StartLiveStream(std::string& out, const Request& /*req*/, const Context& ctx) {
    AppendHead(out, 200, "text/event-stream", std::nullopt);
    out += "retry: 1000\n\n";
    const StoredLog* stored = ctx.Record != nullptr ? ctx.Record->Stored : nullptr;
    LiveStream s{.NextBucket = ctx.In.Plots().Oldest(), .Stored = stored != nullptr ? stored->Count() : 0};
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
