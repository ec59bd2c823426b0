// What a handler reads, and the contract of a long reply (a live stream, a
// download), the same for every kind. A long reply has a state of its own,
// an alternative of LongReply (reply.hpp), a handler that starts it:
//   std::optional<State> Start...(std::string& out, const Request&, const Context&)
//       appends the head of its answer to GET and the start of its body
//       to out; the state, none for a refusal (a whole short response);
// and for that state:
//   Fill Refill(State&, std::string& out, const Context&)
//       everything before was sent: append what comes next;
//   Beat OnPeriod(State&, std::string& out, bool pending, const Context&)
//       once a period, pending while what it was sent before is not all
//       out: append what is new, if anything;
//   bool EndsOnHangUp(const State&)
//       whether the client closing its sending half ends it.
// A reply that waits on the stored files' disk (a listing, a download:
// disk_reader.hpp) starts with nothing in out, its head not yet known: it
// comes with the disk's answer, at a Refill, the head alone for HEAD (the
// state keeps the method). Until then Refill gives Wait; the connections
// refill it again when the reader has answered (reply.hpp WaitsOnDisk).
// A new kind is one alternative in LongReply, one file with its state, its
// handler and those three functions, and one route (routes.cpp). Its header
// includes this one, never reply.hpp, which includes them all.
#pragma once

#include <cstdint>
#include <string_view>

#include "view/server/analyses/analyses.hpp"
#include "view/server/files/disk_reader.hpp"
#include "view/server/files/record_feed.hpp"
#include "view/server/input/intake.hpp"
#include "view/server/outputs/metrics.hpp"

namespace view {

// What a handler may read: the input as read so far, the analyses and the
// server's own figures, at monotonic time Now.
struct Context {
    const Intake& In;
    const Analyses& Units;
    double Now = 0;
    double StartTime = 0;       // Unix seconds the view started
    std::uint64_t Open = 0;     // connections open
    std::uint64_t Skipped = 0;  // live messages not sent to a client still busy with the one before

    const MqttFigures* Mqtt = nullptr;  // the MQTT client's, with --mqtt
    DiskReader* Disk = nullptr;         // the stored files' reader, with --record or --events
};

// How long a reply waits for the disk's answer (s). A disk that hangs longer
// (a dying SD card, an NFS server gone) would keep the long replies' places
// taken: then a listing or a download not yet begun is refused (503, with
// RetryAfter), one under way is cut short (its client resumes it with a
// Range). Refused too, at once, when the reader has no entry free.
inline constexpr double DiskPatience = 10;
inline constexpr std::string_view DiskBehind = "the disk of the stored files is behind; try again shortly\n";

enum class Fill : std::uint8_t {
    More,  // out has more: send it, then ask again
    Wait,  // nothing now: a period may bring some
    Done,  // the reply is complete
    Gone,  // it cannot go on: the connection is closed
};

enum class Beat : std::uint8_t {
    Nothing,  // nothing new, or not yet time
    Sent,     // out has a message: send it
    Skipped,  // something new, but the client has not taken in the last one
};

}  // namespace view
