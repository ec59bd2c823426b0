#include "view/server/mqtt/mqtt_client.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "posix/error.hpp"
#include "posix/fd.hpp"
#include "view/server/mqtt/mosquitto_library.hpp"

namespace view {

namespace {

constexpr double FirstBackoff = 0.5;            // s before the first retry, doubled at each failure
constexpr double LastBackoff = 8;               // s: the longest wait between attempts
constexpr double ConnectTimeout = 10;           // s an attempt may take, handshakes included
constexpr double LateState = 0.1;               // s: a state later than that starts the intervals anew
constexpr int KeepAlive = 30;                   // s
constexpr std::uint64_t MaxPending = 64;        // messages handed to the library and not yet written
constexpr std::size_t CredentialsLimit = 4096;  // bytes of the credentials file

// Why the socket failed, as the kernel keeps it.
std::string socketError(int fd) {
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0 || code == 0) {
        return "the connection was closed";
    }
    return posix::Describe(code);
}

// The file's bytes, up to limit; the error is the system's description.
std::expected<std::string, std::string> readSmallFile(const std::string& path, std::size_t limit) {
    const posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(posix::Describe(errno));
    }
    std::string text(limit + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd.Get(), text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(posix::Describe(errno));
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    if (have > limit) {
        return std::unexpected("larger than " + std::to_string(limit) + " bytes");
    }
    text.resize(have);
    return text;
}

MqttClient& self(void* obj) { return *static_cast<MqttClient*>(obj); }

}  // namespace

std::expected<MqttSetup, std::string> MakeMqttSetup(const MqttOptions& options,
                                                    const std::string& machineName,
                                                    const char* credentialsDirectory) {
    auto broker = ParseBrokerUrl(options.Url);
    if (!broker) {
        return std::unexpected(broker.error());
    }
    MqttSetup setup;
    setup.Broker = std::move(*broker);
    if (!options.Ca.empty()) {
        if (!setup.Broker.Tls) {
            return std::unexpected("--mqtt-ca is for a broker on mqtts://, not " + options.Url);
        }
        if (const posix::Fd ca(::open(options.Ca.c_str(), O_RDONLY | O_CLOEXEC)); !ca) {
            return std::unexpected("--mqtt-ca " + options.Ca + ": " + posix::Describe(errno));
        }
        setup.Ca = options.Ca;
    }
    if (!options.Credentials.empty()) {
        std::string path = options.Credentials;
        if (path.find('/') == std::string::npos && credentialsDirectory != nullptr &&
            *credentialsDirectory != '\0') {
            path = std::string(credentialsDirectory) + "/" + path;
        }
        auto text = readSmallFile(path, CredentialsLimit);
        if (!text) {
            return std::unexpected("--mqtt-credentials " + path + ": " + text.error());
        }
        auto login = ParseCredentials(*text);
        std::fill(text->begin(), text->end(), '\0');
        if (!login) {
            return std::unexpected("--mqtt-credentials " + path + ": " + login.error());
        }
        setup.Credentials = std::move(*login);
    }
    setup.Board = !options.Board.empty() ? options.Board : !machineName.empty() ? machineName : "mpu6050";
    setup.Prefix = !options.Prefix.empty() ? options.Prefix : "mpu6050/" + TopicSafe(setup.Board);
    if (!IsTopicPrefix(setup.Prefix)) {
        return std::unexpected("--mqtt-prefix wants topic levels without '+', '#' or empty levels, not '" +
                               setup.Prefix + "'");
    }
    setup.Interval = options.Interval;
    setup.DiscoveryPrefix = options.DiscoveryPrefix;
    if (!IsTopicPrefix(setup.DiscoveryPrefix)) {
        return std::unexpected(
            "--mqtt-discovery-prefix wants topic levels without '+', '#' or empty levels, not '" +
            setup.DiscoveryPrefix + "'");
    }
    return setup;
}

MqttClient::MqttClient(MqttSetup s, Device d)
    : setup(std::move(s)),
      device(std::move(d)),
      topics(TopicsUnder(setup.Prefix)),
      birthTopic(setup.DiscoveryPrefix + "/status") {
    state.reserve(3072);
    event.reserve(256);
}

MqttClient::~MqttClient() {
    if (client != nullptr) {
        lib.Destroy(client);
        lib.LibCleanup();
    }
}

void MqttClient::say(const std::string& line) const {
    const std::string text = "view: mqtt " + BrokerUrl(setup.Broker) + ": " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

std::expected<void, std::string> MqttClient::Start(Loop& l, double at, const Analyses& all) {
    loop = &l;
    now = at;
    discovery = DiscoveryMessages(device, topics, setup.DiscoveryPrefix, all);
    auto loaded = Mosquitto::Load();
    if (!loaded) {
        return std::unexpected("mqtt: cannot load " + std::string(MosquittoSoname) + ": " + loaded.error());
    }
    lib = std::move(*loaded);
    lib.LibInit();
    const std::string id = "mpu6050-view-" + TopicSafe(device.Board);
    client = lib.New(id.c_str(), true, this);
    if (client == nullptr) {
        lib.LibCleanup();
        return std::unexpected("mqtt: " + posix::Describe(errno));
    }
    lib.ThreadedSet(client, false);
    lib.IntOption(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    lib.ConnectCallbackSet(client, [](mosquitto*, void* obj, int rc) { self(obj).Connected(rc); });
    lib.DisconnectCallbackSet(client, [](mosquitto*, void* obj, int rc) { self(obj).Disconnected(rc); });
    lib.PublishCallbackSet(client, [](mosquitto*, void* obj, int /*mid*/) { self(obj).Sent(); });
    lib.MessageCallbackSet(client, [](mosquitto*, void* obj, const mosquitto_message* m) {
        self(obj).Received(
            m->topic, std::string_view(static_cast<const char*>(m->payload),
                                       m->payload == nullptr ? 0 : static_cast<std::size_t>(m->payloadlen)));
    });
    int rc = lib.WillSet(client, topics.Availability.c_str(), static_cast<int>(Offline.size()),
                         Offline.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && setup.Credentials) {
        rc = lib.UsernamePwSet(client, setup.Credentials->User.c_str(), setup.Credentials->Password.c_str());
        std::fill(setup.Credentials->Password.begin(), setup.Credentials->Password.end(), '\0');
    }
    if (rc == MOSQ_ERR_SUCCESS && setup.Broker.Tls) {
        if (setup.Ca.empty()) {
            rc = lib.IntOption(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = lib.TlsSet(client, setup.Ca.c_str(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        return std::unexpected("mqtt: " + std::string(lib.Strerror(rc)));
    }
    nextState = std::ceil(at);
    attempt(at);
    return {};
}

void MqttClient::attempt(double at) {
    unwatch();  // the library closes the socket it had, if any
    connecting = true;
    attemptStart = at;
    const bool first = backoff == 0;
    const int rc = first ? lib.ConnectAsync(client, setup.Broker.Host.c_str(), setup.Broker.Port, KeepAlive)
                         : lib.ReconnectAsync(client);
    if (backoff == 0) {
        backoff = FirstBackoff;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        if (!failureTold) {
            say(std::string(rc == MOSQ_ERR_ERRNO ? posix::Describe(errno) : lib.Strerror(rc)) +
                "; trying again in the background");
            failureTold = true;
        }
        lost(at);
    }
    watch();
}

void MqttClient::lost(double at) {
    unwatch();
    figures.Connected = false;
    connecting = false;
    figures.Dropped += pending;  // what the library held unsent goes with the connection
    pending = 0;
    retryAt = at + backoff;
    backoff = std::min(backoff * 2, LastBackoff);
}

void MqttClient::Connected(int rc) {
    connecting = false;
    if (rc != 0) {
        if (!loginTold) {
            say(std::string("the broker refused the connection: ") + lib.ConnackString(rc));
            loginTold = true;
            failureTold = true;
        }
        return;  // the disconnection follows
    }
    figures.Connected = true;
    backoff = FirstBackoff;
    if (failureTold || !loginTold) {
        say("connected");
    }
    failureTold = false;
    loginTold = false;
    // Home Assistant says "online" there when it starts: it is told again
    // what this device is, should the broker have lost the retained copies.
    lib.Subscribe(client, nullptr, birthTopic.c_str(), 0);
    announce();
}

void MqttClient::announce() {
    for (const MqttMessage& m : discovery) {
        publish(m.Topic, m.Payload, true);
    }
    publish(topics.Availability, inputEnded ? Offline : Online, true);
}

void MqttClient::Received(std::string_view topic, std::string_view payload) {
    if (topic == birthTopic && payload == Online) {
        announce();
    }
}

void MqttClient::Disconnected(int rc) {
    failed(rc == MOSQ_ERR_ERRNO ? posix::Describe(errno) : lib.Strerror(rc));
}

void MqttClient::failed(const std::string& why) {
    if (!failureTold) {
        say(std::string(figures.Connected ? "lost the connection: " : "cannot connect: ") + why +
            "; trying again in the background");
        failureTold = true;
    }
    lost(now);
}

void MqttClient::Sent() {
    ++figures.Published;
    if (pending > 0) {
        --pending;
    }
}

void MqttClient::publish(const std::string& topic, std::string_view payload, bool retain) {
    if (!figures.Connected || pending >= MaxPending) {
        ++figures.Dropped;
        return;
    }
    const int rc = lib.Publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), retain ? 1 : 0, retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        ++pending;
    } else {
        ++figures.Dropped;
    }
}

// The socket is closed, or about to be: a new one under the same number
// must be watched anew.
void MqttClient::unwatch() {
    if (watchedFd >= 0) {
        loop->Forget(watchedFd);
    }
    watchedFd = -1;
    watchedFlags = 0;
}

// The broker's socket in the epoll set, as the library wants it: read
// always, write while it has something to send. The library may have closed
// its socket (which takes it out of the set) and opened another, under the
// same number or not. A failed attempt's socket, which the library may keep
// until the next, is left out.
void MqttClient::watch() {
    const int fd = connecting || figures.Connected ? lib.Socket(client) : -1;
    const std::uint32_t flags = EPOLLIN | (lib.WantWrite(client) ? EPOLLOUT : 0U);
    if (fd != watchedFd) {
        unwatch();
        watchedFd = fd;
    }
    if (fd >= 0 && flags != watchedFlags) {
        watchedFlags = loop->Change(
                           fd, flags,
                           [](void* self, std::uint32_t ready, double at) {
                               static_cast<MqttClient*>(self)->OnEvent(ready, at);
                           },
                           this)
                           ? flags
                           : 0;
    }
}

void MqttClient::OnEvent(std::uint32_t flags, double at) {
    now = at;
    if ((flags & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) {
        lib.LoopRead(client, 1);
    }
    if ((flags & EPOLLOUT) != 0 && lib.Socket(client) >= 0) {
        lib.LoopWrite(client, 1);
    }
    // A TLS connection the broker refused is not noticed by the library:
    // its socket would stay in the set, ready for ever, until the attempt
    // timed out. The kernel has said it failed: so it has.
    if ((flags & (EPOLLERR | EPOLLHUP)) != 0 && watchedFd >= 0 && lib.Socket(client) == watchedFd &&
        (connecting || figures.Connected)) {
        failed(socketError(watchedFd));
        return;
    }
    watch();
}

void MqttClient::OnPeriod(double at, const Intake& in, const Analyses& all) {
    now = at;
    if (lib.Socket(client) >= 0) {
        lib.LoopMisc(client);
    }
    if (connecting && at - attemptStart > ConnectTimeout) {
        if (!failureTold) {
            say("no answer in " + std::to_string(static_cast<int>(ConnectTimeout)) +
                " s; trying again in the background");
            failureTold = true;
        }
        lost(at);
    }
    if (!figures.Connected && !connecting && at >= retryAt) {
        attempt(at);
    }
    // The events before the state: the input's end is told before the
    // device goes offline.
    if (!connecting) {
        publishEvents(at, in, all);
    }
    if (in.Ended() && !inputEnded) {
        inputEnded = true;
        publishState(at, in, all);
        publish(topics.Availability, Offline, true);
    } else if (!inputEnded && !connecting && at >= nextState) {
        // Every interval on the view's clock; a state that waited (for a
        // connection being made, or a loop held up) goes out now and the
        // next an interval later.
        nextState = at - nextState < LateState ? nextState + setup.Interval : at + setup.Interval;
        publishState(at, in, all);
    }
    watch();
}

void MqttClient::publishState(double at, const Intake& in, const Analyses& all) {
    state.clear();
    // The extremes of the groups since the state before, as far back as
    // the history holds them at full rate.
    AppendState(state, in.StatusAt(at), all, at, std::min(setup.Interval, History::Span));
    publish(topics.State, state, false);
}

// Each as soon as it may be told; one that falls due while a connection
// is being made waits for it, as the state does.
void MqttClient::publishEvents(double at, const Intake& in, const Analyses& all) {
    const Status s = in.StatusAt(at);
    const Moment m{.Now = at, .Input = s, .Window = 0};
    for (event.clear(); WriteEvent(event, eventsSeen, all, m); event.clear()) {
        publish(topics.Events, event, false);
    }
}

void MqttClient::Stop() {
    if (client == nullptr || !figures.Connected) {
        return;
    }
    if (!inputEnded) {
        publish(topics.Availability, Offline, true);
    }
    failureTold = true;  // the disconnection is ours: nothing to tell
    lib.Disconnect(client);
    for (int i = 0; i < 4 && lib.Socket(client) >= 0; ++i) {
        lib.Loop(client, 50, 1);
    }
}

}  // namespace view
