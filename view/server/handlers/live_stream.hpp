// /events, the live stream: a message every period with what is new (the
// buckets a client has not seen, the latest values, the input's state, and
// the analyses' members), a heartbeat when nothing is; a client still busy
// with the last message catches up at a later one. The analyses' messages
// of their own (a spectrum, an event's file stored) follow it. A long reply
// (long_reply.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "view/server/analyses/analyses.hpp"
#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

struct LiveStream {
    std::uint64_t NextBucket = 0;  // the first bucket not yet sent
    std::uint64_t LastTick = 0;    // the latest group it was sent
    bool EndedSent = false;        // it was told the input ended
    double LastSend = 0;           // monotonic seconds
    NewsCursors Seen{};            // each analysis's news it was sent
};

// Appends the head and the first message to out.
std::optional<LiveStream> StartLiveStream(std::string& out, const Request& req, const Context& ctx);
Fill Refill(LiveStream& s, std::string& out, const Context& ctx);
Beat OnPeriod(LiveStream& s, std::string& out, bool pending, const Context& ctx);
constexpr bool EndsOnHangUp(const LiveStream& /*s*/) { return true; }  // the browser left

}  // namespace view
