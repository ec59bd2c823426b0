// /events, the live stream: a message every period with what is new (the
// buckets a client has not seen, the latest values, the input's state), a
// heartbeat when nothing is; a client still busy with the last message
// catches up at a later one. An event's file once stored (--events) is told
// in a message of its own, "event: stored", with its JSON as in
// /events.json. A long reply (long_reply.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "view/server/http.hpp"
#include "view/server/long_reply.hpp"

namespace view {

struct LiveStream {
    std::uint64_t NextBucket = 0;  // the first bucket not yet sent
    std::uint64_t LastTick = 0;    // the latest group it was sent
    bool EndedSent = false;        // it was told the input ended
    double LastSend = 0;           // monotonic seconds
    std::uint64_t Spectra = 0;     // the vibration spectra made when it was sent the last
    std::uint64_t Stored = 0;      // the events stored when it was sent the last (stored_log.hpp)
};

// Appends the head and the first message to out.
std::optional<LiveStream> StartLiveStream(std::string& out, const Request& req, const Context& ctx);
Fill Refill(LiveStream& s, std::string& out, const Context& ctx);
Beat OnPeriod(LiveStream& s, std::string& out, bool pending, const Context& ctx);
constexpr bool EndsOnHangUp(const LiveStream& /*s*/) { return true; }  // the browser left

}  // namespace view
