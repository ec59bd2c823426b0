#include "view/server/loop/admission.hpp"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <ranges>

namespace view {

namespace {

constexpr double AgeFloor = 0.001;  // s: a head's age when it is younger

// Whether head connection a is a worse use of its slot than b: it has sent
// less for the time it has waited, (received + 1) / age being compared
// without dividing. A connection just accepted is the best of all.
bool worse(const Occupant& a, const Occupant& b, double now) {
    const double ageA = std::max(now - a.Since, AgeFloor);
    const double ageB = std::max(now - b.Since, AgeFloor);
    return (static_cast<double>(a.Received) + 1) * ageB < (static_cast<double>(b.Received) + 1) * ageA;
}

// The worst head connection for which keep is true, if any.
template <typename Keep>
std::optional<std::size_t> worstHead(const Table& table, double now, Keep keep) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Occupant& o = table[i];
        if (o.Use == SlotUse::Head && keep(o) && (!found || worse(o, table[*found], now))) {
            found = i;
        }
    }
    return found;
}

// The worst head of the peers that wait on the most heads. Many addresses
// reopening their connections as fast as they are closed keep every one of
// theirs younger than a user's head whose request is still on its way: by
// the rate alone, the user's would go. A peer with more heads waiting gives
// one up first, however fresh they are.
std::optional<std::size_t> worstOfTheBusiest(const Table& table, double now) {
    std::array<std::size_t, Slots> heads{};  // the head slots, sorted by peer
    std::size_t count = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].Use == SlotUse::Head) {
            heads[count++] = i;
        }
    }
    const auto byPeer = [&table](std::size_t a, std::size_t b) {
        return table[a].From.Address < table[b].From.Address;
    };
    std::sort(heads.begin(), heads.begin() + static_cast<std::ptrdiff_t>(count), byPeer);
    std::array<std::size_t, Slots> peerHeads{};  // by slot: how many heads its peer waits on
    std::size_t most = 0;
    for (std::size_t first = 0, end = 0; first < count; first = end) {
        while (end < count && table[heads[end]].From == table[heads[first]].From) {
            ++end;
        }
        for (std::size_t k = first; k < end; ++k) {
            peerHeads[heads[k]] = end - first;
        }
        most = std::max(most, end - first);
    }
    return worstHead(table, now, [&table, &peerHeads, most](const Occupant& o) {
        return peerHeads[static_cast<std::size_t>(&o - table.data())] == most;
    });
}

}  // namespace

Peer PeerOf(const sockaddr_storage& addr) {
    Peer p;
    if (addr.ss_family == AF_INET6) {
        sockaddr_in6 a6{};
        std::memcpy(&a6, &addr, sizeof a6);
        std::memcpy(p.Address.data(), &a6.sin6_addr, p.Address.size());
    } else if (addr.ss_family == AF_INET) {
        sockaddr_in a4{};
        std::memcpy(&a4, &addr, sizeof a4);
        p.Address[10] = 0xFF;
        p.Address[11] = 0xFF;
        std::memcpy(p.Address.data() + 12, &a4.sin_addr, 4);
    }
    return p;
}

std::optional<Admission> Admit(const Table& table, const Peer& peer, double now) {
    const auto mine = [&peer](const Occupant& o) { return o.Use != SlotUse::Free && o.From == peer; };
    const auto held = static_cast<std::size_t>(std::ranges::count_if(table, mine));
    const auto heads = static_cast<std::size_t>(std::ranges::count_if(
        table, [&mine](const Occupant& o) { return mine(o) && o.Use == SlotUse::Head; }));
    // Beyond its share a peer is still told why, as long as a slot can be had.
    const bool refused = held >= PeerShare;

    // A peer at its number of heads waits on a new one instead of its worst,
    // unless they are all so young that their requests may be on their way.
    const auto stale = [&mine, now](const Occupant& o) { return mine(o) && now - o.Since >= HeadGrace; };
    if (const auto own = heads >= PeerHeads ? worstHead(table, now, stale) : std::nullopt) {
        return Admission{.Slot = *own, .Evicted = own, .Refused = refused};
    }
    const auto free = std::ranges::find(table, SlotUse::Free, &Occupant::Use);
    if (free != table.end()) {
        return Admission{
            .Slot = static_cast<std::size_t>(free - table.begin()), .Evicted = {}, .Refused = refused};
    }
    // No slot free: a head gives its place up, another peer's only for a
    // peer within its share.
    const auto victim = refused ? worstHead(table, now, mine) : worstOfTheBusiest(table, now);
    if (!victim) {
        return std::nullopt;
    }
    return Admission{.Slot = *victim, .Evicted = victim, .Refused = refused};
}

std::optional<std::size_t> Overstaying(const Table& table, double now) {
    const auto isHead = [](const Occupant& o) { return o.Use == SlotUse::Head; };
    if (static_cast<std::size_t>(std::ranges::count_if(table, isHead)) <= PeerHeads) {
        return std::nullopt;  // the common case, one pass
    }
    for (const Occupant& o : table) {
        if (o.Use != SlotUse::Head) {
            continue;
        }
        const auto peers = [&o](const Occupant& k) { return k.Use == SlotUse::Head && k.From == o.From; };
        if (static_cast<std::size_t>(std::ranges::count_if(table, peers)) > PeerHeads) {
            const auto stale = [&peers, now](const Occupant& k) {
                return peers(k) && now - k.Since >= HeadGrace;
            };
            if (const auto worst = worstHead(table, now, stale)) {
                return worst;
            }
        }
    }
    return std::nullopt;
}

bool LongAllowed(const Table& table) {
    return static_cast<std::size_t>(std::ranges::count(table, SlotUse::Long, &Occupant::Use)) < LongSlots;
}

}  // namespace view
