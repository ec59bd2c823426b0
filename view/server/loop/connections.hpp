// The clients' connections: a fixed table of slots, filled as admission
// (admission.hpp) decides; for each connection the request head read, the
// reply made by the routes (routes.hpp) and sent with one vectored send a
// time, long replies refilled and given their period, and the timeouts.
// A slot holds all of its connection, its phase (admission's SlotUse) and
// peer among it; admission is given its table of occupants made from the
// slots whenever it is asked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "posix/fd.hpp"
#include "view/server/analyses/analyses.hpp"
#include "view/server/http/host.hpp"
#include "view/server/http/reply.hpp"
#include "view/server/input/intake.hpp"
#include "view/server/loop/admission.hpp"
#include "view/server/loop/loop.hpp"
#include "view/server/outputs/metrics.hpp"

namespace view {

class Connections {
public:
    // Serves requests for names, from the input and its analyses, watching
    // the sockets in loop. mqtt: the MQTT client's figures for /metrics, if
    // it has one; disk: the stored files' reader, with --record or --events.
    Connections(Loop& l, const Intake& in, const Analyses& all, HostNames names, double startUnix,
                const MqttFigures* mqtt = nullptr, DiskReader* disk = nullptr)
        : loop(l),
          input(in),
          analyses(all),
          hostNames(std::move(names)),
          startTime(startUnix),
          mqttFigures(mqtt),
          stored(disk) {}

    // Takes every connection waiting on the listening socket.
    void Accept(int listener, double now);

    // An epoll event for a client's slot.
    void OnEvent(const ClientEvent& ev, double now);

    // Once a period: the long replies' turn, the timeouts, the heads a peer
    // holds beyond its number.
    void OnPeriod(double now);

    // The disk reader has answered: the replies waiting on it go on.
    void OnDisk(double now);

private:
    struct Slot {
        SlotUse Use = SlotUse::Free;
        Peer From;
        posix::Fd Sock;
        bool Refused = false;          // its address holds its share of the slots: answered 503
        bool InputOpen = true;         // the client may still send (its half is not closed)
        std::uint32_t Watch = 0;       // epoll events currently asked for
        std::uint32_t Connection = 0;  // counts the connections this slot has served
        double Since = 0;              // when accepted, when the request came, or when output last moved
        std::string In;                // the request head so far
        Reply Answer;
    };

    [[nodiscard]] SlotUse phase(std::size_t slot) const { return slots[slot].Use; }
    [[nodiscard]] Table seats() const;
    [[nodiscard]] Context context(double now) const;
    std::optional<Admission> admit(const Peer& peer, double now);
    void readRequest(std::size_t slot, double now);
    void flush(std::size_t slot, double now);
    void setWatch(std::size_t slot);
    void close(std::size_t slot);
    void trimHeads(double now);

    Loop& loop;
    const Intake& input;
    const Analyses& analyses;
    HostNames hostNames;        // the names requests may address the view by
    double startTime;           // Unix seconds
    std::uint64_t skipped = 0;  // live messages not sent to a client still busy with the one before

    const MqttFigures* mqttFigures;  // for /metrics, with --mqtt
    DiskReader* stored;              // the stored files' reader, with --record or --events

    std::array<Slot, Slots> slots;
};

}  // namespace view
