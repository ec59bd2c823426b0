/*
 * Exercises view::OpenNotifier and view::Notify against real Unix datagram sockets that stand in
 * for the service manager. Opening has three outcomes, which the tests keep apart: an error,
 * success without a notifier, and success with one. A socket has to be bound before a message is
 * sent to it, so the delivery test creates its Listening first, then opens, sends and receives in
 * turn. The other tests need no listener, because they check how settings are judged or that a
 * send fails.
 */
#include "view/server/loop/notify.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A datagram socket bound where the service manager would listen: a path in
// a fresh directory, or an abstract name ("@...").
struct Listening {
    posix::Fd Sock;
    std::string Name;  // as $NOTIFY_SOCKET writes it
    // Stays empty for an abstract name, which tells the destructor that there is nothing on disk
    // to remove.
    std::string Dir;

    explicit Listening(bool abstract) : Sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socklen_t len = 0;
        if (abstract) {
            Name = "@mpu6050-view-test-" + std::to_string(::getpid());
            std::memcpy(addr.sun_path, Name.data(), Name.size());
            // An abstract address starts with a zero byte where the written name has '@'. Both
            // take one byte, so the name's size still fits the address.
            addr.sun_path[0] = '\0';
            // Every byte within the length counts in an abstract name, zeros included. Passing
            // sizeof addr would bind a longer, zero-padded name that a sender using the plain name
            // could not reach.
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Name.size());
        } else {
            std::array<char, 64> dir{};
            const std::string pattern = "/tmp/notify-test.XXXXXX";
            // mkdtemp writes the directory's real name over the X's, so it needs a writable,
            // terminated copy of the pattern.
            std::memcpy(dir.data(), pattern.c_str(), pattern.size() + 1);
            Dir = ::mkdtemp(dir.data());
            Name = Dir + "/notify";
            std::memcpy(addr.sun_path, Name.c_str(), Name.size() + 1);
            len = static_cast<socklen_t>(sizeof addr);
        }
        if (::bind(Sock.Get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
            ADD_FAILURE() << "bind " << Name << ": " << std::strerror(errno);
        }
    }
    // The destructor removes the path, so a second owner would delete it while the first was still
    // in use.
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    Listening(Listening&&) = delete;
    Listening& operator=(Listening&&) = delete;
    ~Listening() {
        if (!Dir.empty()) {
            ::unlink(Name.c_str());
            ::rmdir(Dir.c_str());
        }
    }

    // The next datagram, waiting at most a second.
    [[nodiscard]] std::string Receive() const {
        // Without a limit, a message that never came would hang the test instead of failing it.
        const timeval limit{.tv_sec = 1, .tv_usec = 0};
        ::setsockopt(Sock.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::array<char, 512> buf{};
        const ssize_t n = ::recv(Sock.Get(), buf.data(), buf.size(), 0);
        return n < 0 ? "(nothing received)" : std::string(buf.data(), static_cast<std::size_t>(n));
    }
};

TEST(Notify, MessagesReachTheManagersSocket) {
    for (const bool abstract : {false, true}) {
        const Listening manager(abstract);
        const auto n = view::OpenNotifier({.Socket = manager.Name.c_str()}, ::getpid());
        ASSERT_TRUE(n.has_value()) << n.error();
        const std::optional<view::Notifier>& notifier = *n;
        ASSERT_TRUE(notifier.has_value());
        for (const std::string msg :
             {"READY=1", "WATCHDOG=1", "STATUS=sensor frozen: every reading unchanged"}) {
            const auto sent = view::Notify(*notifier, msg);
            ASSERT_TRUE(sent.has_value()) << sent.error();
            // A datagram keeps its boundaries, so one receive must give exactly one message, with
            // nothing added or joined on.
            EXPECT_EQ(manager.Receive(), msg) << manager.Name;
        }
    }
}

TEST(Notify, NoManagerNoNotifier) {
    // An unset and an empty socket name both count as success without a notifier, even when a
    // watchdog interval is given.
    for (const char* socket : {static_cast<const char*>(nullptr), ""}) {
        const auto n = view::OpenNotifier({.Socket = socket, .WatchdogUsec = "1000000"}, 1);
        ASSERT_TRUE(n.has_value());
        EXPECT_FALSE(n->has_value());
    }
}

TEST(Notify, AddressesThatAreNoUnixSocketAreErrors) {
    // The slash makes this one character longer than sun_path, so it cannot fit even without a
    // terminating zero.
    const std::string tooLong = "/" + std::string(sizeof(sockaddr_un::sun_path), 'x');
    for (const std::string& bad : {std::string("run/notify"), std::string("vsock:2:1234"), tooLong}) {
        EXPECT_FALSE(view::OpenNotifier({.Socket = bad.c_str()}, 1).has_value()) << bad;
    }
}

TEST(Notify, ASocketNobodyListensOnIsAnErrorToSend) {
    // Opening succeeds although the path does not exist; the failure shows only when a message is
    // sent.
    const auto n = view::OpenNotifier({.Socket = "/nonexistent/notify"}, 1);
    ASSERT_TRUE(n.has_value());
    const std::optional<view::Notifier>& notifier = *n;
    ASSERT_TRUE(notifier.has_value());
    // An empty notifier would make this false too, so the assertion before it is what ties the
    // result to the send.
    EXPECT_FALSE(notifier && view::Notify(*notifier, "READY=1").has_value());
}

TEST(Notify, WatchdogIntervalOnlyForTheProcessItNames) {
    struct Case {
        const char* Usec;
        const char* Pid;
        long long Want;  // µs
    };
    const std::vector<Case> cases{
        {"4000000", nullptr, 4'000'000},  // no PID given: meant for us
        {"4000000", "42", 4'000'000},     // our PID
        {"4000000", "43", 0},             // another process's (a child inherited it)
        {"4000000", "4x", 0},
        {nullptr, "42", 0},
        {"0", nullptr, 0},
        {"-5", nullptr, 0},
        {"10s", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        // The last argument, 42, plays our own process ID. An unusable interval or PID does not
        // make opening fail: the notifier is still made, with a Watchdog of zero.
        const auto n = view::OpenNotifier({.Socket = "@x", .WatchdogUsec = c.Usec, .WatchdogPid = c.Pid}, 42);
        ASSERT_TRUE(n.has_value());
        const std::optional<view::Notifier>& notifier = *n;
        EXPECT_EQ(notifier ? notifier->Watchdog.count() : -1, c.Want)  // -1: no notifier at all
            << (c.Usec != nullptr ? c.Usec : "unset") << " pid " << (c.Pid != nullptr ? c.Pid : "unset");
    }
}

}  // namespace
