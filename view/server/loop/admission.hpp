// Who gets a connection slot. The view holds a fixed table of slots; this
// policy decides, for every connection accepted, which slot it takes, which
// connection (if any) gives its slot up for it, and whether it is only to be
// told to come back later. The rules:
//   - A connection that has not yet sent its request head holds its slot
//     only on trust: when no slot is free, one of the peer waiting on the
//     most heads is closed for the new one, of them the one that has sent
//     the least for the time it has waited.
//   - One peer address waits on at most PeerHeads heads at a time (its next
//     connection replaces its own worst one) and holds at most PeerShare
//     slots (beyond that it is answered 503). A head younger than HeadGrace
//     is not closed for that: its request may be on its way, as when many
//     browsers behind one address (a NAT) connect at the same moment. Once
//     they are older, the heads beyond the peer's number are closed, at its
//     next connection or at the next period (Overstaying).
//   - A connection is closed only after what it sent has been read: a
//     request that has arrived is answered, never taken for a slow one.
//   - Live streams and downloads, which hold their slot for long, have a cap
//     of their own (LongSlots), below the slot count: the page, its files and
//     /metrics are still served while the streams are at their cap.
// Plain values, no sockets: it reads a table of the slots' occupants, made by
// the server from its slots.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace view {

// A peer's address: IPv4 as an IPv4-mapped IPv6 address.
struct Peer {
    std::array<std::uint8_t, 16> Address{};
    bool operator==(const Peer&) const = default;
};

// The address accept4 reported (AF_INET or AF_INET6; anything else is the
// all-zero address).
Peer PeerOf(const sockaddr_storage& addr);

inline constexpr std::size_t Slots = 80;      // connections open at a time
inline constexpr std::size_t LongSlots = 32;  // of them live streams and downloads
inline constexpr std::size_t PeerShare = 40;  // of them from one address
inline constexpr std::size_t PeerHeads = 8;   // of them from one address still sending their head
inline constexpr double HeadGrace = 0.05;     // s a head may take to arrive before the peer's number counts

enum class SlotUse : std::uint8_t {
    Free,
    Head,   // accepted, its request head not complete
    Short,  // answering a request that ends with its answer
    Long,   // a live stream or a download
};

struct Occupant {
    SlotUse Use = SlotUse::Free;
    Peer From;
    double Since = 0;          // when accepted
    std::size_t Received = 0;  // bytes of request head so far
};

using Table = std::array<Occupant, Slots>;

struct Admission {
    std::size_t Slot = 0;                // where the new connection goes
    std::optional<std::size_t> Evicted;  // the connection to close first (its slot is Slot)
    bool Refused = false;                // to be answered 503 once its head is in
};

// Where a connection from peer, accepted at now, goes; nothing when it
// cannot be held at all (to be closed at once).
std::optional<Admission> Admit(const Table& table, const Peer& peer, double now);

// A head to close because its peer holds more than PeerHeads heads and it
// is the worst of those older than HeadGrace; nothing when every peer is
// within its number. The server reads what waits on it before it closes it,
// and asks again until nothing is left to close.
std::optional<std::size_t> Overstaying(const Table& table, double now);

// Whether one more live stream or download may start.
bool LongAllowed(const Table& table);

}  // namespace view
