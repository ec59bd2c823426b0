/*
 * Checks which values of a request's host are answered. MakeHostNames builds the list of accepted
 * names from the machine's name and the allowed ones, HostAllowed compares a host with it, and
 * RequestHostAllowed applies that to a request, which may have no host at all. IP addresses and
 * localhost pass whatever the list holds.
 */
#include "view/server/http/host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HostAllowed, AddressesOwnNamesAndAllowedNamesOnly) {
    // Written with capitals and a final dot on purpose: "view.example.org:443" must still match,
    // so case and the final dot may not matter on either side.
    const std::vector<std::string> allowed{"View.Example.org."};
    const view::HostNames names = view::MakeHostNames("Board", allowed);
    struct Case {
        std::string_view Host;
        bool Allowed;
    };
    // Names are compared whole, after the port and one final dot are taken off: "boar" does not
    // match "board", nor does a longer name that merely begins with an accepted one. A port has to
    // be digits, and six of them are too many.
    const std::vector<Case> cases{
        // What a user types.
        {"127.0.0.1:8080", true},
        {"127.0.0.1", true},
        {"192.168.1.7:80", true},
        {"[::1]:8080", true},
        {"[fe80::1]", true},
        {"[::ffff:10.0.0.1]:80", true},
        {"localhost:8080", true},
        {"LOCALHOST", true},
        {"localhost.:8080", true},
        {"board:8080", true},
        {"board.local:8080", true},
        {"BOARD.LOCAL.", true},
        {"view.example.org:443", true},
        {"view.example.org.", true},
        // Rebinding and look-alikes.
        {"attacker.test", false},
        {"attacker.test:8080", false},
        {"localhost.attacker.test", false},
        {"127.0.0.1.attacker.test", false},
        {"board.local.attacker.test", false},
        {"example.org", false},
        {"boar", false},
        {"127.1", false},  // not an address as a browser shows it
        {"::1", false},    // IPv6 without brackets
        {"[::1", false},
        {"[::1]x", false},
        {"[attacker.test]", false},
        {"localhost:80x", false},
        {"localhost:123456", false},
        {"", false},
        {":8080", false},
        {".", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view::HostAllowed(names, c.Host), c.Allowed) << c.Host;
    }
}

TEST(HostAllowed, NamesFollowTheMachinesHostName) {
    // A host name that ends in .local is answered to without it too; no
    // host name leaves localhost and addresses.
    const view::HostNames local = view::MakeHostNames("pi.local", {});
    EXPECT_TRUE(view::HostAllowed(local, "pi"));
    EXPECT_TRUE(view::HostAllowed(local, "pi.local"));
    const view::HostNames none = view::MakeHostNames("", {});
    EXPECT_TRUE(view::HostAllowed(none, "localhost"));
    EXPECT_TRUE(view::HostAllowed(none, "10.1.2.3"));
    // An empty machine name must not be joined with the suffix into an accepted ".local".
    EXPECT_FALSE(view::HostAllowed(none, ".local"));
    EXPECT_FALSE(view::HostAllowed(none, "board"));
}

view::Request request(std::string_view host, bool hasHost) {
    // HasHost is separate from Host because a missing header and an empty one are treated
    // differently: the first is served, the second refused.
    return view::Request{.Method = "GET", .Path = "/", .Host = host, .HasHost = hasHost, .AcceptsGzip = true};
}

TEST(RequestHostAllowed, AnHttp10RequestWithoutHostIsServed) {
    const view::HostNames names = view::MakeHostNames("board", {});
    EXPECT_TRUE(view::RequestHostAllowed(names, request("", false)));
    EXPECT_FALSE(view::RequestHostAllowed(names, request("", true)));
    EXPECT_FALSE(view::RequestHostAllowed(names, request("evil.test", true)));
    EXPECT_TRUE(view::RequestHostAllowed(names, request("board:1", true)));
}

}  // namespace
