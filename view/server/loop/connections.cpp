#include "view/server/loop/connections.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "view/server/handlers/routes.hpp"
#include "view/server/http/http.hpp"

namespace view {

namespace {

constexpr int SendBuffer = 128 * 1024;  // kernel memory a client's unread data may take (doubled by Linux)
constexpr std::size_t RequestLimit = std::size_t{8} * 1024;  // bytes of a request head
constexpr double RequestTimeout = 10;                        // s to send the request head
constexpr double StallTimeout = 30;                          // s a client may leave what it was sent unread

}  // namespace

Context Connections::context(double now) const {
    return Context{
        .In = input,
        .Units = analyses,
        .Now = now,
        .StartTime = startTime,
        .Open = static_cast<std::uint64_t>(
            std::ranges::count_if(slots, [](const Slot& c) { return c.Use != SlotUse::Free; })),
        .Skipped = skipped,
        .Mqtt = mqttFigures,
        .Disk = stored,
    };
}

// The slots as admission reads them. A head's Since is when it was accepted:
// it moves on only once the request is in.
Table Connections::seats() const {
    Table seats{};
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const Slot& c = slots[slot];
        seats[slot] = Occupant{.Use = c.Use, .From = c.From, .Since = c.Since, .Received = c.In.size()};
    }
    return seats;
}

// Asks epoll for what the client's phase needs: its input while it may
// send, a writable socket while output waits.
void Connections::setWatch(std::size_t slot) {
    Slot& c = slots[slot];
    const std::uint32_t want =
        (c.InputOpen ? EPOLLIN | EPOLLRDHUP : 0U) | (c.Answer.Pending() ? EPOLLOUT : 0U);
    if (want != c.Watch) {
        loop.ChangeClient(c.Sock.Get(), want, slot, c.Connection);
        c.Watch = want;
    }
}

void Connections::close(std::size_t slot) {
    Slot& c = slots[slot];
    c.Use = SlotUse::Free;
    ::shutdown(c.Sock.Get(), SHUT_WR);
    c.Sock.Reset();  // closing also takes it out of the epoll set
    c.In.clear();
    c.Answer.Out.clear();
    c.Answer.Body = {};
    c.Answer.Long = std::monostate{};
    // A stream's catching-up messages (500 buckets of history, the
    // waterfall's rows and a spectrum: about 340 kB at first) grow the
    // buffer to at most 512 kB, kept for the slot's next client; only
    // something larger is given back.
    if (c.Answer.Out.capacity() > std::size_t{512} * 1024) {
        c.Answer.Out.shrink_to_fit();
    }
}

void Connections::Accept(int listener, double now) {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t addrLen = sizeof addr;
        posix::Fd sock(
            ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &addrLen, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!sock) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // EAGAIN: all taken; anything else: try again on the next event
        }
        const Peer peer = PeerOf(addr);
        const auto admitted = admit(peer, now);
        if (!admitted) {
            continue;  // every slot is busy answering: just close
        }
        if (admitted->Evicted) {
            close(*admitted->Evicted);
        }
        const std::size_t slot = admitted->Slot;
        Slot& c = slots[slot];
        const std::uint32_t connection = c.Connection + 1;
        const int one = 1;
        ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A bounded send buffer: a client that stops reading soon stops taking
        // messages (and is sent what it missed when it reads again) rather
        // than making the kernel hold megabytes for it.
        ::setsockopt(sock.Get(), SOL_SOCKET, SO_SNDBUF, &SendBuffer, sizeof SendBuffer);
        const std::uint32_t watch = EPOLLIN | EPOLLRDHUP;
        if (!loop.WatchClient(sock.Get(), watch, slot, connection)) {
            continue;
        }
        // The buffers keep what they grew to for the slot's earlier clients
        // (close() empties them): clients coming and going cost no allocation.
        std::string in = std::move(c.In);
        std::string out = std::move(c.Answer.Out);
        c = Slot{};
        c.In = std::move(in);
        c.In.clear();
        c.Answer.Out = std::move(out);
        c.Answer.Out.clear();
        c.Connection = connection;
        c.Sock = std::move(sock);
        c.Watch = watch;
        c.Since = now;
        c.Refused = admitted->Refused;
        c.Use = SlotUse::Head;
        c.From = peer;
    }
}

// Where admission puts a new connection. A connection it would close for
// it may have sent its request since the loop last looked: that is read
// first, and if it is no longer waiting, admission is asked again (each
// time one head fewer, so at most once a slot).
std::optional<Admission> Connections::admit(const Peer& peer, double now) {
    for (std::size_t tries = 0; tries < Slots; ++tries) {
        const auto admitted = Admit(seats(), peer, now);
        if (!admitted || !admitted->Evicted) {
            return admitted;
        }
        readRequest(*admitted->Evicted, now);
        if (phase(*admitted->Evicted) == SlotUse::Head) {
            return admitted;  // its head did not come: it goes
        }
    }
    return std::nullopt;
}

void Connections::OnEvent(const ClientEvent& ev, double now) {
    if (ev.Slot >= slots.size() || slots[ev.Slot].Connection != ev.Connection ||
        phase(ev.Slot) == SlotUse::Free) {
        return;  // left over from a connection closed since
    }
    const std::size_t slot = ev.Slot;
    Slot& c = slots[slot];
    if ((ev.Flags & EPOLLERR) != 0) {
        close(slot);
        return;
    }
    if ((ev.Flags & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) != 0 && c.InputOpen) {
        if (phase(slot) == SlotUse::Head) {
            readRequest(slot, now);
            return;
        }
        // Nothing more is expected from a client: what it sends is dropped;
        // its end of the connection closing ends a live stream.
        std::array<char, 512> scratch{};
        const ssize_t n = ::recv(c.Sock.Get(), scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            if (view::EndsOnHangUp(c.Answer)) {
                close(slot);
                return;
            }
            c.InputOpen = false;
            setWatch(slot);
        }
    }
    if ((ev.Flags & EPOLLOUT) != 0 && phase(slot) != SlotUse::Head) {
        flush(slot, now);
    }
}

void Connections::readRequest(std::size_t slot, double now) {
    Slot& c = slots[slot];
    std::array<char, 2048> buf{};
    const ssize_t n =
        ::recv(c.Sock.Get(), buf.data(), std::min(buf.size(), RequestLimit - c.In.size()), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(slot);
        return;
    }
    if (n < 0) {
        return;
    }
    c.In.append(buf.data(), static_cast<std::size_t>(n));
    const ParsedRequest parsed = ParseRequest(c.In);
    if (parsed.Status == RequestStatus::Incomplete && c.In.size() < RequestLimit) {
        return;
    }
    c.Use = SlotUse::Short;
    Reply& r = c.Answer;
    if (parsed.Status == RequestStatus::Incomplete) {
        AppendTextResponse(r.Out, 431, "request head too large\n");
    } else if (parsed.Status == RequestStatus::Bad) {
        AppendTextResponse(r.Out, 400, "bad request\n");
    } else if (!RequestHostAllowed(hostNames, parsed.Req)) {
        AppendTextResponse(r.Out, 421, UnknownHostText);
    } else if (c.Refused) {
        AppendTextResponse(r.Out, 503, "too many connections from one address; try again shortly\n",
                           RetryAfter);
    } else {
        Answer(r, parsed.Req, context(now), LongAllowed(seats()));
        if (!std::holds_alternative<std::monostate>(r.Long)) {
            c.Use = SlotUse::Long;
        }
    }
    c.Since = now;
    flush(slot, now);
}

// Sends what waits; when it is all out, a long reply is refilled, and a
// reply that is complete ends the connection.
void Connections::flush(std::size_t slot, double now) {
    Slot& c = slots[slot];
    Reply& r = c.Answer;
    while (true) {
        while (r.Pending()) {
            std::array<iovec, 2> iov{{
                {.iov_base = r.Out.data() + r.OutSent, .iov_len = r.Out.size() - r.OutSent},
                {.iov_base = const_cast<char*>(r.Body.data() + r.BodySent),
                 .iov_len = r.Body.size() - r.BodySent},
            }};
            msghdr msg{};
            msg.msg_iov = iov.data();
            msg.msg_iovlen = iov.size();
            const ssize_t n = ::sendmsg(c.Sock.Get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    setWatch(slot);
                    return;
                }
                close(slot);
                return;
            }
            auto sent = static_cast<std::size_t>(n);
            const std::size_t fromOut = std::min(sent, r.Out.size() - r.OutSent);
            r.OutSent += fromOut;
            r.BodySent += sent - fromOut;
            c.Since = now;
        }
        r.Out.clear();
        r.OutSent = 0;
        r.Body = {};
        r.BodySent = 0;
        switch (view::Refill(r, context(now))) {
            case Fill::More: continue;
            case Fill::Wait: setWatch(slot); return;
            case Fill::Done:
            case Fill::Gone:
                close(slot);  // the whole answer is out, or cannot be
                return;
        }
    }
}

// The heads a peer holds beyond its number, once older than the grace
// admission gives a burst: what they sent is read first, and those still
// waiting on their head are closed.
void Connections::trimHeads(double now) {
    for (std::size_t tries = 0; tries < Slots; ++tries) {
        const auto slot = Overstaying(seats(), now);
        if (!slot) {
            return;
        }
        readRequest(*slot, now);
        if (phase(*slot) == SlotUse::Head) {
            close(*slot);
        }
    }
}

void Connections::OnPeriod(double now) {
    trimHeads(now);
    const Context ctx = context(now);
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        Slot& c = slots[slot];
        if (phase(slot) == SlotUse::Long) {
            switch (view::OnPeriod(c.Answer, ctx)) {
                case Beat::Nothing: break;
                case Beat::Skipped: ++skipped; break;
                case Beat::Sent: flush(slot, now); break;
            }
        }
        // A request head that does not come, or a client that has read
        // nothing for a long time: its place goes to another.
        const bool silent = phase(slot) == SlotUse::Head && now - c.Since > RequestTimeout;
        const bool stalled =
            phase(slot) != SlotUse::Free && c.Answer.Pending() && now - c.Since > StallTimeout;
        if (silent || stalled) {
            close(slot);
        }
    }
}

// Each reply that waits on the disk and has sent all it had is asked again:
// those whose answer has come go on, the others wait on.
void Connections::OnDisk(double now) {
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const Slot& c = slots[slot];
        if (phase(slot) == SlotUse::Long && !c.Answer.Pending() && WaitsOnDisk(c.Answer)) {
            flush(slot, now);
        }
    }
}

}  // namespace view
