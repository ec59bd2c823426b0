#include "view/server/server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

#include "posix/error.hpp"
#include "view/server/admission.hpp"
#include "view/server/assets.hpp"
#include "view/server/frame.hpp"
#include "view/server/host.hpp"
#include "view/server/http.hpp"
#include "view/server/input.hpp"
#include "view/server/metrics.hpp"
#include "view/server/watchdog.hpp"

namespace view {

namespace {

// The loop's clock: every 30 ms it reads what the monitor wrote since and
// sends each live client what is new (33 messages a second, a group reaches
// a browser within 30 ms of its arrival). Standard input is not watched for
// data: that would wake the loop at every line the monitor writes. Each
// period costs a wake-up and a send a client, so the period is what sets
// the view's CPU time beside the monitor's. The wake-up is epoll_wait's own
// timeout rather than a timer descriptor: one system call fewer a period.
constexpr double Period = 0.030;  // s

constexpr int SendBuffer = 128 * 1024;  // kernel memory a client's unread data may take (doubled by Linux)
constexpr std::size_t RequestLimit = std::size_t{8} * 1024;  // bytes of a request head
constexpr double RequestTimeout = 10;                        // s to send the request head
constexpr double StallTimeout = 30;                          // s a client may leave what it was sent unread
constexpr double Heartbeat = 1;                              // s between messages when nothing changes
constexpr std::uint64_t BucketsPerMessage = 500;
constexpr std::uint64_t RowsPerChunk = 1000;  // CSV rows formatted at a time for a download
constexpr std::string_view RetryAfter = "Retry-After: 5\r\n";
constexpr std::string_view TooManyLong =
    "too many clients: mpu6050-view serves 32 live streams and downloads at a time; try again shortly\n";
static_assert(LongSlots == 32, "TooManyLong names the number");

// epoll tags: the loop's own descriptors, then one per client slot, with the
// slot's connection number in the high half so that an event left over from
// a connection closed earlier in the same batch is not taken for its
// successor's.
constexpr std::uint64_t TagInput = 0;
constexpr std::uint64_t TagListen = 1;
constexpr std::uint64_t TagSignals = 2;
constexpr std::uint64_t TagClient = 16;

std::uint64_t clientTag(std::size_t slot, std::uint32_t connection) {
    return TagClient + slot + (std::uint64_t{connection} << 32);
}

double monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double realtimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string lastError(std::string_view what) { return std::string(what) + ": " + posix::Describe(errno); }

enum class ClientPhase : std::uint8_t { Free, Request, Reply, Stream, Download };

struct Client {
    posix::Fd Sock;
    ClientPhase Phase = ClientPhase::Free;
    bool Refused = false;          // its address holds its share of the slots: answered 503
    bool InputOpen = true;         // the client may still send (its half is not closed)
    std::uint32_t Watch = 0;       // epoll events currently asked for
    std::uint32_t Connection = 0;  // counts the connections this slot has served
    double Since = 0;              // when the request began, or when output last moved

    std::string In;
    std::string Out;
    std::size_t OutSent = 0;
    std::string_view Body;  // an embedded file sent after Out
    std::size_t BodySent = 0;

    std::uint64_t NextTick = 0;  // download: the next row, and the end of the rows
    std::uint64_t EndTick = 0;

    std::uint64_t NextBucket = 0;  // live stream: the first bucket not yet sent
    std::uint64_t LastTick = 0;    // the latest group it was sent
    bool EndedSent = false;
    double LastSend = 0;

    [[nodiscard]] bool Pending() const { return OutSent < Out.size() || BodySent < Body.size(); }
};

class Server {
public:
    Server(Listener l, posix::Fd s, HostNames h, const Options& opts, std::optional<Notifier> n)
        : listener(std::move(l)),
          signals(std::move(s)),
          hostNames(std::move(h)),
          exitAtEnd(opts.ExitAtEnd),
          notifier(std::move(n)),
          input(opts.Tee, unixOffset) {
        if (notifier) {
            watchdog.Interval = std::chrono::duration<double>(notifier->Watchdog).count();
        }
    }
    std::expected<void, std::string> Run();

private:
    std::expected<void, std::string> watch(int fd, std::uint32_t events, std::uint64_t tag);
    void setWatch(std::size_t slot);
    void close(std::size_t slot);

    void acceptClients(double now);
    std::optional<Admission> admit(const Peer& peer, double now);
    void onClient(std::size_t slot, std::uint32_t events, double now);
    void readRequest(std::size_t slot, double now);
    void route(std::size_t slot, const Request& req, double now);
    void flush(std::size_t slot, double now);
    void onPeriod(double now);
    void trimHeads(double now);
    void tellSensor(double now);
    [[nodiscard]] ProcessStats process() const;
    void sendNews(std::size_t slot, double now, bool reset);

    Listener listener;
    posix::Fd signals;
    posix::Fd epoll;
    HostNames hostNames;  // the names requests may address the view by
    bool exitAtEnd;
    std::optional<Notifier> notifier;
    Watchdog watchdog;  // the sensor's state last told, and the manager's pings

    // Clock: Unix time = the monotonic time + offset.
    double unixOffset = realtimeNow() - monotonicNow();
    double startTime = realtimeNow();

    Input input;
    std::uint64_t skipped = 0;  // live messages not sent to a client still busy with the one before

    std::array<Client, Slots> clients;
    Table slots;  // what admission knows of each client's slot
};

std::expected<void, std::string> Server::watch(int fd, std::uint32_t events, std::uint64_t tag) {
    epoll_event ev{.events = events, .data = {.u64 = tag}};
    if (::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        return std::unexpected(lastError("epoll"));
    }
    return {};
}

// Asks epoll for what the client's phase needs: its input while it may
// send, a writable socket while output waits.
void Server::setWatch(std::size_t slot) {
    Client& c = clients[slot];
    const std::uint32_t want = (c.InputOpen ? EPOLLIN | EPOLLRDHUP : 0U) | (c.Pending() ? EPOLLOUT : 0U);
    if (want != c.Watch) {
        epoll_event ev{.events = want, .data = {.u64 = clientTag(slot, c.Connection)}};
        ::epoll_ctl(epoll.Get(), EPOLL_CTL_MOD, c.Sock.Get(), &ev);
        c.Watch = want;
    }
}

void Server::close(std::size_t slot) {
    Client& c = clients[slot];
    slots[slot] = Occupant{};
    ::shutdown(c.Sock.Get(), SHUT_WR);
    c.Sock.Reset();  // closing also takes it out of the epoll set
    c.Phase = ClientPhase::Free;
    c.In.clear();
    c.Out.clear();
    c.Body = {};
    if (c.Out.capacity() > std::size_t{256} * 1024) {
        c.Out.shrink_to_fit();  // after a large first message, keep no more than the usual
    }
}

void Server::acceptClients(double now) {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t addrLen = sizeof addr;
        posix::Fd sock(::accept4(listener.Sock.Get(), reinterpret_cast<sockaddr*>(&addr), &addrLen,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC));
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
        Client& c = clients[slot];
        const std::uint32_t connection = c.Connection + 1;
        const int one = 1;
        ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A bounded send buffer: a client that stops reading soon stops taking
        // messages (and is sent what it missed when it reads again) rather
        // than making the kernel hold megabytes for it.
        ::setsockopt(sock.Get(), SOL_SOCKET, SO_SNDBUF, &SendBuffer, sizeof SendBuffer);
        epoll_event ev{.events = EPOLLIN | EPOLLRDHUP, .data = {.u64 = clientTag(slot, connection)}};
        if (::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, sock.Get(), &ev) != 0) {
            continue;
        }
        c = Client{};
        c.Connection = connection;
        c.Sock = std::move(sock);
        c.Phase = ClientPhase::Request;
        c.Watch = ev.events;
        c.Since = now;
        c.Refused = admitted->Refused;
        slots[slot] = Occupant{.Use = SlotUse::Head, .From = peer, .Since = now, .Received = 0};
    }
}

// Where admission puts a new connection. A connection it would close for
// it may have sent its request since the loop last looked: that is read
// first, and if it is no longer waiting, admission is asked again (each
// time one head fewer, so at most once a slot).
std::optional<Admission> Server::admit(const Peer& peer, double now) {
    for (std::size_t tries = 0; tries < Slots; ++tries) {
        const auto admitted = Admit(slots, peer, now);
        if (!admitted || !admitted->Evicted) {
            return admitted;
        }
        readRequest(*admitted->Evicted, now);
        if (slots[*admitted->Evicted].Use == SlotUse::Head) {
            return admitted;  // nothing came: it goes
        }
    }
    return std::nullopt;
}

void Server::onClient(std::size_t slot, std::uint32_t events, double now) {
    Client& c = clients[slot];
    if ((events & EPOLLERR) != 0) {
        close(slot);
        return;
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) != 0 && c.InputOpen) {
        if (c.Phase == ClientPhase::Request) {
            readRequest(slot, now);
            return;
        }
        // Nothing more is expected from a client: what it sends is dropped,
        // and its end of the connection closing ends a live stream.
        std::array<char, 512> scratch{};
        const ssize_t n = ::recv(c.Sock.Get(), scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            if (c.Phase == ClientPhase::Stream) {
                close(slot);
                return;
            }
            c.InputOpen = false;
            setWatch(slot);
        }
    }
    if ((events & EPOLLOUT) != 0 && c.Phase != ClientPhase::Request) {
        flush(slot, now);
    }
}

void Server::readRequest(std::size_t slot, double now) {
    Client& c = clients[slot];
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
    slots[slot].Received = c.In.size();
    const ParsedRequest parsed = ParseRequest(c.In);
    if (parsed.Status == RequestStatus::Incomplete && c.In.size() < RequestLimit) {
        return;
    }
    c.Phase = ClientPhase::Reply;
    slots[slot].Use = SlotUse::Short;
    if (parsed.Status == RequestStatus::Incomplete) {
        AppendTextResponse(c.Out, 431, "request head too large\n");
    } else if (parsed.Status == RequestStatus::Bad) {
        AppendTextResponse(c.Out, 400, "bad request\n");
    } else if (!RequestHostAllowed(hostNames, parsed.Req)) {
        AppendTextResponse(c.Out, 421, UnknownHostText);
    } else if (c.Refused) {
        AppendTextResponse(c.Out, 503, "too many connections from one address; try again shortly\n",
                           RetryAfter);
    } else {
        route(slot, parsed.Req, now);
    }
    c.Since = now;
    flush(slot, now);
}

void Server::route(std::size_t slot, const Request& req, double now) {
    Client& c = clients[slot];
    const bool head = req.Method == "HEAD";
    if (req.Method != "GET" && !head) {
        AppendTextResponse(c.Out, 405, "the view is read-only: GET and HEAD only\n", "Allow: GET, HEAD\r\n");
        return;
    }
    for (const Asset& a : Assets()) {
        if (req.Path != a.Path) {
            continue;
        }
        if (!req.AcceptsGzip) {
            AppendTextResponse(c.Out, 406, "the page is served gzip-compressed (Accept-Encoding: gzip)\n");
            return;
        }
        AppendHead(c.Out, 200, a.ContentType, a.Gzip.size(),
                   "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
        c.Body = head ? std::string_view{} : a.Gzip;
        return;
    }
    const bool lasting = req.Path == "/events" || req.Path == "/record.csv";
    if (lasting && !head && !LongAllowed(slots)) {
        AppendTextResponse(c.Out, 503, TooManyLong, RetryAfter);
        return;
    }
    if (req.Path == "/events") {
        AppendHead(c.Out, 200, "text/event-stream", std::nullopt);
        if (!head) {
            c.Out += "retry: 1000\n\n";
            c.Phase = ClientPhase::Stream;
            slots[slot].Use = SlotUse::Long;
            c.NextBucket = input.Plots().Oldest();
            sendNews(slot, now, true);
        }
        return;
    }
    if (req.Path == "/metrics") {
        std::string body;
        const auto open =
            std::ranges::count_if(clients, [](const Client& k) { return k.Phase != ClientPhase::Free; });
        AppendMetrics(body,
                      Metrics{.Input = input.StatusAt(now),
                              .Clients = static_cast<std::uint64_t>(open),
                              .Skipped = skipped,
                              .Process = process()},
                      input.Last(), input.Plots());
        AppendHead(c.Out, 200, "text/plain; version=0.0.4; charset=utf-8", body.size());
        if (!head) {
            c.Out += body;
        }
        return;
    }
    if (req.Path == "/record.csv") {
        AppendHead(c.Out, 200, "text/csv; charset=utf-8", input.Recent().CsvSize(),
                   "Content-Disposition: attachment; filename=\"mpu6050-record.csv\"\r\n");
        if (!head) {
            c.Out += CsvHeader;
            c.Phase = ClientPhase::Download;
            slots[slot].Use = SlotUse::Long;
            c.NextTick = input.Recent().First();
            c.EndTick = input.Recent().Last() + 1;
        }
        return;
    }
    AppendTextResponse(c.Out, 404, "not found\n");
}

// Sends what waits; when a reply is complete the connection ends, a
// download is refilled, a live stream waits for the next message.
void Server::flush(std::size_t slot, double now) {
    Client& c = clients[slot];
    while (true) {
        while (c.Pending()) {
            std::array<iovec, 2> iov{{
                {.iov_base = c.Out.data() + c.OutSent, .iov_len = c.Out.size() - c.OutSent},
                {.iov_base = const_cast<char*>(c.Body.data() + c.BodySent),
                 .iov_len = c.Body.size() - c.BodySent},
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
            const std::size_t fromOut = std::min(sent, c.Out.size() - c.OutSent);
            c.OutSent += fromOut;
            c.BodySent += sent - fromOut;
            c.Since = now;
        }
        c.Out.clear();
        c.OutSent = 0;
        c.Body = {};
        c.BodySent = 0;
        if (c.Phase == ClientPhase::Download && c.NextTick < c.EndTick) {
            if (c.NextTick < input.Recent().First()) {
                close(slot);  // the client fell a minute behind: those rows are gone
                return;
            }
            const std::uint64_t to = std::min(c.EndTick, c.NextTick + RowsPerChunk);
            input.Recent().AppendCsv(c.Out, c.NextTick, to);
            c.NextTick = to;
            continue;
        }
        if (c.Phase == ClientPhase::Reply || c.Phase == ClientPhase::Download) {
            close(slot);  // the whole answer is out
            return;
        }
        setWatch(slot);
        return;
    }
}

// The view's own resident memory (/proc/self/statm) and CPU time.
ProcessStats Server::process() const {
    ProcessStats p{.StartTime = startTime};
    const posix::Fd statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    std::array<char, 128> buf{};
    const ssize_t n = statm ? ::read(statm.Get(), buf.data(), buf.size()) : -1;
    // "size resident shared ...", in pages.
    const std::string_view text(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::size_t blank = text.find(' ');
    std::uint64_t pages = 0;
    if (blank != std::string_view::npos &&
        std::from_chars(text.data() + blank + 1, text.data() + text.size(), pages).ec == std::errc{}) {
        p.ResidentBytes = static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    }
    rusage use{};
    if (::getrusage(RUSAGE_SELF, &use) == 0) {
        const auto secs = [](const timeval& tv) {
            return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
        };
        p.CpuSeconds = secs(use.ru_utime) + secs(use.ru_stime);
    }
    return p;
}

// Sends a live client what it has not seen, if it has taken in what it was
// sent before; otherwise it catches up later (nothing waits for it).
void Server::sendNews(std::size_t slot, double now, bool reset) {
    Client& c = clients[slot];
    if (!reset && c.Pending()) {
        ++skipped;
        return;
    }
    const std::uint64_t from = std::max(c.NextBucket, input.Plots().Oldest());
    const std::uint64_t to = std::min(input.Plots().Next(), from + BucketsPerMessage);
    const bool news = from < to || input.Last().Tick() != c.LastTick || input.Ended() != c.EndedSent;
    if (!reset && !news && now - c.LastSend < Heartbeat) {
        return;
    }
    AppendMessage(c.Out, reset, input.StatusAt(now), input.Last(), input.Plots(), from, to);
    c.NextBucket = to;
    c.LastTick = input.Last().Tick();
    c.EndedSent = input.Ended();
    c.LastSend = now;
    if (!reset) {
        flush(slot, now);
    }
}

// The sensor's state, each change once: a line on standard error (the
// journal, under systemd) and, under a service manager, the service's
// status; the manager's watchdog pinged while the sensor is alive. A
// notification that cannot be sent is dropped: the manager's own timeout
// then tells.
void Server::tellSensor(double now) {
    const WatchdogStep step = Step(watchdog, input.SensorAt(now), now);
    if (step.Line) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, step.Line->data(), step.Line->size());
    }
    if (!notifier) {
        return;
    }
    if (step.Status) {
        (void)Notify(*notifier, "STATUS=" + *step.Status);
    }
    if (step.Ping) {
        (void)Notify(*notifier, "WATCHDOG=1");
    }
}

// The heads a peer holds beyond its number, once older than the grace
// admission gives a burst: what they sent is read first, and those still
// waiting on their head are closed.
void Server::trimHeads(double now) {
    for (std::size_t tries = 0; tries < Slots; ++tries) {
        const auto slot = Overstaying(slots, now);
        if (!slot) {
            return;
        }
        readRequest(*slot, now);
        if (slots[*slot].Use == SlotUse::Head) {
            close(*slot);
        }
    }
}

void Server::onPeriod(double now) {
    input.Read(now);
    tellSensor(now);
    trimHeads(now);

    for (std::size_t slot = 0; slot < clients.size(); ++slot) {
        Client& c = clients[slot];
        if (c.Phase == ClientPhase::Stream) {
            sendNews(slot, now, false);
        }
        // A request head that does not come, or a client that has read
        // nothing for a long time: its place goes to another.
        const bool silent = c.Phase == ClientPhase::Request && now - c.Since > RequestTimeout;
        const bool stalled = c.Phase != ClientPhase::Free && c.Pending() && now - c.Since > StallTimeout;
        if (silent || stalled) {
            close(slot);
        }
    }
}

std::expected<void, std::string> Server::Run() {
    epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) {
        return std::unexpected(lastError("epoll"));
    }
    for (const auto& [fd, tag] :
         {std::pair{listener.Sock.Get(), TagListen}, std::pair{signals.Get(), TagSignals}}) {
        if (auto ok = watch(fd, EPOLLIN, tag); !ok) {
            return ok;
        }
    }
    // A stream is watched for its end only (epoll always reports a hang-up);
    // a regular file cannot be watched (EPERM) and is read every period.
    input.SetStream(watch(STDIN_FILENO, 0, TagInput).has_value());
    if (notifier) {
        (void)Notify(*notifier, "READY=1\nSTATUS=serving " + listener.Url);
    }

    std::array<epoll_event, 16> events{};
    double next = monotonicNow() + Period;  // the next period's start
    for (;;) {
        const double wait = next - monotonicNow();
        const int timeout = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));  // ms
        const int n = ::epoll_wait(epoll.Get(), events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(lastError("epoll"));
        }
        const double now = monotonicNow();
        if (now >= next) {
            onPeriod(now);
            if (exitAtEnd && input.Ended()) {
                return std::unexpected("the monitor's output ended");
            }
            // On a grid; a period missed (the machine was busy) is skipped.
            next = std::max(next + Period, now + Period / 2);
        }
        for (const epoll_event& ev : std::span(events.data(), static_cast<std::size_t>(n))) {
            const std::uint64_t tag = ev.data.u64;
            if (tag == TagSignals) {
                return {};
            }
            if (tag == TagInput) {
                // Hung up: what is left is read on the next periods. A hang-up
                // is reported for as long as it lasts, so no longer watch it.
                input.HangUp();
                ::epoll_ctl(epoll.Get(), EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
            } else if (tag == TagListen) {
                acceptClients(now);
            } else if (tag >= TagClient) {
                const auto slot = static_cast<std::size_t>((tag & 0xFFFF'FFFF) - TagClient);
                if (slot < clients.size() && clients[slot].Connection == tag >> 32 &&
                    clients[slot].Phase != ClientPhase::Free) {
                    onClient(slot, ev.events, now);
                }
            }
        }
    }
}

}  // namespace

std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, HostNames hostNames,
                                       const Options& opts, std::optional<Notifier> notifier) {
    // The clients' slots and the input's state: on the heap, not the stack.
    const auto server = std::make_unique<Server>(std::move(listener), std::move(signals),
                                                 std::move(hostNames), opts, std::move(notifier));
    return server->Run();
}

}  // namespace view
