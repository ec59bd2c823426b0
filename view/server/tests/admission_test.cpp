#include "view/server/loop/admission.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using view::Occupant;
using view::SlotUse;

view::Peer peer(std::uint8_t n) {
    view::Peer p;
    p.Address[15] = n;
    return p;
}

constexpr double Now = 1000;

view::Admission taken(std::size_t slot, std::optional<std::size_t> evicted = std::nullopt,
                      bool refused = false) {
    return view::Admission{.Slot = slot, .Evicted = evicted, .Refused = refused};
}

Occupant occupant(SlotUse use, std::uint8_t from, double since) {
    return Occupant{.Use = use, .From = peer(from), .Since = since, .Received = 0};
}

// A table whose first slots hold the given occupants, the rest free.
view::Table table(const std::vector<Occupant>& occupants) {
    view::Table t{};
    std::ranges::copy(occupants, t.begin());
    return t;
}

// Every slot taken by one head from its own peer (100 + slot number),
// accepted a second ago, nothing sent.
view::Table fullOfHeads() {
    view::Table t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = occupant(SlotUse::Head, static_cast<std::uint8_t>(100 + i), Now - 1);
    }
    return t;
}

struct AdmitCase {
    const char* What;
    const view::Table* Table;
    view::Peer From;
    std::optional<view::Admission> Want;
};

// One case's check, in a function of its own: the optional-access analysis
// then follows a few lines, not the whole table of cases.
void check(const AdmitCase& c) {
    const auto got = view::Admit(*c.Table, c.From, Now);
    ASSERT_EQ(got.has_value(), c.Want.has_value()) << c.What;
    if (got && c.Want) {
        EXPECT_EQ(got->Slot, c.Want->Slot) << c.What;
        EXPECT_EQ(got->Evicted, c.Want->Evicted) << c.What;
        EXPECT_EQ(got->Refused, c.Want->Refused) << c.What;
    }
}

TEST(Admit, ChoosesTheSlotAndTheConnectionToClose) {
    const Occupant idleA = occupant(SlotUse::Head, 1, Now - 5);
    const Occupant streamA = occupant(SlotUse::Long, 1, Now - 50);

    std::vector<Occupant> ownHeads;  // peer 1 at its number of heads, the third waiting longest
    for (std::size_t i = 0; i < view::PeerHeads; ++i) {
        ownHeads.push_back(occupant(SlotUse::Head, 1, Now - (i == 2 ? 9 : 1)));
    }
    std::vector<Occupant> share(view::PeerShare, streamA);  // peer 1 at its share, none of it heads

    const view::Table oneFree = table({streamA, {}, idleA});
    const view::Table atHeads = table(ownHeads);
    const view::Table atShare = table(share);
    view::Table slowloris = fullOfHeads();
    slowloris[10].Received = 100;  // one byte a second for 100 s: (100 + 1) / 100
    slowloris[10].Since = Now - 100;
    slowloris[20].Since = Now - 5;  // nothing for 5 s: (0 + 1) / 5, the worst
    slowloris[30].Since = Now;      // just accepted, nothing yet: the best
    view::Table served = fullOfHeads();
    for (Occupant& o : served) {
        o.Use = SlotUse::Short;
    }
    view::Table fullAtShare = fullOfHeads();
    std::ranges::copy(share, fullAtShare.begin());
    view::Table fullAtShareOwnHead = fullAtShare;
    fullAtShareOwnHead[7] = idleA;
    // Peer 1's heads as a burst of connections leaves them: all younger
    // than the grace, then one of them older.
    std::vector<Occupant> burst(view::PeerHeads, occupant(SlotUse::Head, 1, Now - view::HeadGrace / 2));
    const view::Table atHeadsYoung = table(burst);
    burst[5].Since = Now - 2 * view::HeadGrace;
    const view::Table atHeadsOneStale = table(burst);

    const std::vector<AdmitCase> cases{
        {"a free slot", &oneFree, peer(2), taken(1)},
        {"a peer at its heads replaces its worst, though slots are free", &atHeads, peer(1), taken(2, 2)},
        {"another peer is not held back by them", &atHeads, peer(2), taken(view::PeerHeads)},
        {"a peer at its heads, all younger than the grace: a free slot", &atHeadsYoung, peer(1),
         taken(view::PeerHeads)},
        {"the grace over for one: it goes", &atHeadsOneStale, peer(1), taken(5, 5)},
        {"no slot free: the head that sent least for its wait goes", &slowloris, peer(1), taken(20, 20)},
        {"no slot free, no head: nothing to be had", &served, peer(1), std::nullopt},
        {"a peer at its share is refused where a slot is free", &atShare, peer(1),
         taken(view::PeerShare, std::nullopt, true)},
        {"and takes no other peer's slot when none is", &fullAtShare, peer(1), std::nullopt},
        {"but its own head's", &fullAtShareOwnHead, peer(1), taken(7, 7, true)},
    };
    for (const AdmitCase& c : cases) {
        check(c);
    }
}

TEST(Admit, OnePeerReopeningEndlesslyLeavesTheOthersTheirSlots) {
    // Peer 1 connects a thousand times and never sends; peer 2 has a head
    // waiting and a stream. Simulated as the server applies the decisions.
    view::Table t{};
    t[0] = occupant(SlotUse::Head, 2, Now);
    t[1] = occupant(SlotUse::Long, 2, Now);
    for (int i = 0; i < 1000; ++i) {
        const double now = Now + i * 0.01;
        const auto a = view::Admit(t, peer(1), now);
        if (!a) {
            ADD_FAILURE() << "connection " << i << " was not admitted";
            return;
        }
        t[a->Slot] = occupant(SlotUse::Head, 1, now);
    }
    EXPECT_EQ(t[0].From, peer(2));
    EXPECT_EQ(t[1].From, peer(2));
    EXPECT_EQ(static_cast<std::size_t>(
                  std::ranges::count_if(t, [](const Occupant& o) { return o.From == peer(1); })),
              view::PeerHeads);
}

TEST(Admit, ManyPeersReopeningFastLeaveAUsersSlowHeadItsSlot) {
    // The user's request is on its way (a slow network); forty peers with
    // three connections each, more than there are slots, reopen every one
    // the moment it is closed, so theirs are always younger than the user's.
    view::Table t{};
    t[0] = occupant(SlotUse::Head, 1, Now);
    for (int i = 0; i < 1000; ++i) {
        const double now = Now + i * 0.0001;
        const auto from = peer(static_cast<std::uint8_t>(10 + i % 40));
        const auto a = view::Admit(t, from, now);
        if (!a) {
            ADD_FAILURE() << "connection " << i << " was not admitted";
            return;
        }
        t[a->Slot] = Occupant{.Use = SlotUse::Head, .From = from, .Since = now, .Received = 0};
    }
    EXPECT_EQ(t[0].From, peer(1));
    EXPECT_EQ(t[0].Since, Now);
}

TEST(Overstaying, APeersHeadsBeyondItsNumberOnceTheGraceIsOver) {
    struct Case {
        const char* What;
        std::size_t Heads;   // peer 1's heads, accepted at Now - Age
        double Age;          // ... except the last, accepted at Now - 2 * Age
        std::size_t Others;  // heads of peers 2, 3, ... (one each)
        std::optional<std::size_t> Want;
    };
    const double young = view::HeadGrace / 2;
    const double old = 2 * view::HeadGrace;
    const std::vector<Case> cases{
        {"within its number", view::PeerHeads, old, 40, std::nullopt},
        {"beyond it, a burst still young", view::PeerHeads + 5, young, 0, std::nullopt},
        {"beyond it, the grace over: the worst first", view::PeerHeads + 5, old, 0, view::PeerHeads + 4},
        {"many peers, one head each", 1, old, view::Slots - 1, std::nullopt},
    };
    for (const Case& c : cases) {
        view::Table t{};
        for (std::size_t i = 0; i < c.Heads; ++i) {
            t[i] = occupant(SlotUse::Head, 1, Now - (i + 1 == c.Heads ? 2 * c.Age : c.Age));
        }
        for (std::size_t i = 0; i < c.Others; ++i) {
            t[c.Heads + i] = occupant(SlotUse::Head, static_cast<std::uint8_t>(2 + i), Now - old);
        }
        EXPECT_EQ(view::Overstaying(t, Now), c.Want) << c.What;
    }
}

TEST(Overstaying, TrimsABurstThatNeverSendsDownToItsNumber) {
    // Forty connections from peer 1 at once that send nothing, a stream of
    // peer 2's: the server closes what Overstaying names until it names
    // nothing.
    view::Table t{};
    t[0] = occupant(SlotUse::Long, 2, Now);
    for (std::size_t i = 1; i <= 40; ++i) {
        t[i] = occupant(SlotUse::Head, 1, Now);
    }
    EXPECT_EQ(view::Overstaying(t, Now + view::HeadGrace / 2), std::nullopt);
    // Peer 2's stream and eight of peer 1's heads are left.
    std::size_t closed = 0;
    while (closed < t.size()) {
        const std::optional<std::size_t> slot = view::Overstaying(t, Now + 2 * view::HeadGrace);
        if (!slot) {
            break;
        }
        t[*slot] = Occupant{};
        ++closed;
    }
    EXPECT_EQ(closed, 40 - view::PeerHeads);
    EXPECT_EQ(t[0].Use, SlotUse::Long);
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(t, SlotUse::Head, &Occupant::Use)),
              view::PeerHeads);
}

TEST(LongAllowed, UpToItsCap) {
    view::Table t{};
    for (std::size_t i = 0; i + 1 < view::LongSlots; ++i) {
        t[i].Use = SlotUse::Long;
    }
    t[view::LongSlots] = occupant(SlotUse::Short, 1, Now);
    t[view::LongSlots + 1] = occupant(SlotUse::Head, 1, Now);
    EXPECT_TRUE(view::LongAllowed(t));
    t[view::LongSlots - 1].Use = SlotUse::Long;
    EXPECT_FALSE(view::LongAllowed(t));
}

TEST(PeerOf, IPv4IsItsMappedIPv6Address) {
    const auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &a.sin_addr);
        sockaddr_storage s{};
        std::memcpy(&s, &a, sizeof a);
        return view::PeerOf(s);
    };
    const auto v6 = [](const char* text) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, text, &a.sin6_addr);
        sockaddr_storage s{};
        std::memcpy(&s, &a, sizeof a);
        return view::PeerOf(s);
    };
    EXPECT_EQ(v4("127.0.0.2"), v6("::ffff:127.0.0.2"));
    EXPECT_NE(v4("127.0.0.2"), v4("127.0.0.1"));
    EXPECT_NE(v6("::1"), v6("::2"));
    EXPECT_NE(v6("::1"), view::Peer{});
}

}  // namespace
