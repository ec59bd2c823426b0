#include "view/server/server.hpp"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "view/server/connections.hpp"
#include "view/server/input.hpp"
#include "view/server/loop.hpp"
#include "view/server/recorder.hpp"
#include "view/server/start_grace.hpp"
#include "view/server/stored_log.hpp"
#include "view/server/watchdog.hpp"

namespace view {

namespace {

double realtimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Server {
public:
    Server(Listener l, posix::Fd s, HostNames h, const Options& opts, std::optional<Notifier> n,
           std::unique_ptr<MqttClient> m, std::unique_ptr<Recorder> r)
        : listener(std::move(l)),
          signals(std::move(s)),
          exitAtEnd(opts.ExitAtEnd),
          notifier(std::move(n)),
          mqtt(std::move(m)),
          recorder(std::move(r)),
          feed(!opts.RecordDir.empty() ? std::make_unique<RecordFeed>(recorder->Ring()) : nullptr),
          capture(!opts.EventsDir.empty() ? std::make_unique<EventCapture>(opts.ShockG) : nullptr),
          recording{.Dir = opts.RecordDir,
                    .EventsDir = opts.EventsDir,
                    .Figures = feed ? &recorder->Figures() : nullptr,
                    .Feed = feed.get(),
                    .Capture = capture.get(),
                    .Stored = &storedLog},
          input(opts.Tee, realtimeNow() - MonotonicNow()),
          connections(loop, input, std::move(h), realtimeNow(), mqtt ? &mqtt->Figures() : nullptr,
                      &recording) {
        input.Record(feed.get());
        input.Capture(capture.get());
        if (notifier) {
            watchdog.Interval = std::chrono::duration<double>(notifier->Watchdog).count();
        }
    }
    std::expected<void, std::string> Run();
    void Stop() {
        if (mqtt) {
            mqtt->Stop();
        }
    }

private:
    void onPeriod(double now);
    void tellSensor(const Judgement& j, double now);
    void captureEvents(const Judgement& j, double now);

    Listener listener;
    posix::Fd signals;
    bool exitAtEnd;
    std::optional<Notifier> notifier;
    std::unique_ptr<MqttClient> mqtt;       // the broker's client, with --mqtt
    std::unique_ptr<Recorder> recorder;     // the recording's writer, with --record
    std::unique_ptr<RecordFeed> feed;       // the loop's side of it
    std::unique_ptr<EventCapture> capture;  // with --events
    StoredLog storedLog;                    // the events' files stored lately
    std::vector<std::string> storedNew;     // ... as the writer hands them over
    SensorState lastState = SensorState::Ok;
    Recording recording;
    Watchdog watchdog;  // the sensor's state last told, and the manager's pings
    StartGrace grace;   // the first readings after the start, held quiet
    Loop loop;
    Input input;
    Connections connections;
};

// The sensor's state, each change once: a line on standard error (the
// journal, under systemd) and, under a service manager, the service's
// status; the manager's watchdog pinged while the sensor is alive. A
// notification that cannot be sent is dropped: the manager's own timeout
// then tells.
void Server::tellSensor(const Judgement& j, double now) {
    const WatchdogStep step = Step(watchdog, j, now);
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

// Events: a capture begins when the sensor's state becomes failing, frozen,
// stalled or ended (a shock begins one as its group arrives); a capture
// whose window has passed goes to the writer's thread as an event's file;
// the files it has written go into the log the live streams tell.
void Server::captureEvents(const Judgement& j, double now) {
    if (!capture) {
        return;
    }
    if (j.State != lastState) {
        lastState = j.State;
        switch (j.State) {
            case SensorState::Failing: capture->Trigger(EventKind::Failing, now); break;
            case SensorState::Frozen: capture->Trigger(EventKind::Frozen, now); break;
            case SensorState::Stalled: capture->Trigger(EventKind::Stalled, now); break;
            case SensorState::Ended: capture->Trigger(EventKind::Ended, now); break;
            default: break;
        }
    }
    capture->TakeDue(now, input.Ended(), [this](const PendingEvent& e) {
        double peak = 0;
        std::string text = FormatEvent(e, input.Recent(), *capture, input.ToUnix(), peak);
        recorder->Store({.Name = EventFileName(e.Moment + input.ToUnix(), e.Kind),
                         .Text = std::move(text),
                         .Peak = peak});
    });
    recorder->TakeStored(storedNew);
    for (std::string& json : storedNew) {
        storedLog.Add(std::move(json));
    }
    storedNew.clear();
}

void Server::onPeriod(double now) {
    input.Read(now);
    const Judgement j = Graced(grace, input.SensorAt(now), now);
    tellSensor(j, now);
    captureEvents(j, now);
    if (mqtt) {
        mqtt->OnPeriod(now, input);
    }
    connections.OnPeriod(now);
}

std::expected<void, std::string> Server::Run() {
    if (auto ok = loop.Open(); !ok) {
        return ok;
    }
    for (const auto& [fd, from] :
         {std::pair{listener.Sock.Get(), Source::Listener}, std::pair{signals.Get(), Source::Signals}}) {
        if (auto ok = loop.Watch(fd, EPOLLIN, from); !ok) {
            return ok;
        }
    }
    // A stream is watched for its end only (epoll always reports a hang-up);
    // a regular file cannot be watched (EPERM) and is read every period.
    input.SetStream(loop.Watch(STDIN_FILENO, 0, Source::Input).has_value());
    if (mqtt) {
        if (auto ok = mqtt->Start(loop, MonotonicNow()); !ok) {
            return ok;
        }
    }
    if (notifier) {
        (void)Notify(*notifier, "READY=1\nSTATUS=serving " + listener.Url);
    }

    for (;;) {
        const auto wake = loop.Wait();
        if (!wake) {
            return std::unexpected(wake.error());
        }
        if (wake->PeriodBegan) {
            onPeriod(wake->Now);
            if (exitAtEnd && input.Ended()) {
                return std::unexpected("the monitor's output ended");
            }
        }
        for (const epoll_event& raw : wake->Events) {
            const Event ev = Loop::Decode(raw);
            switch (ev.From) {
                case Source::Signals: return {};
                case Source::Input:
                    // Hung up: what is left is read on the next periods. A
                    // hang-up is reported for as long as it lasts, so no
                    // longer watch it.
                    input.HangUp();
                    loop.Forget(STDIN_FILENO);
                    break;
                case Source::Listener: connections.Accept(listener.Sock.Get(), wake->Now); break;
                case Source::Broker:
                    if (mqtt) {
                        mqtt->OnEvent(ev.Flags, wake->Now);
                    }
                    break;
                case Source::Client: connections.OnEvent(ev, wake->Now); break;
            }
        }
    }
}

}  // namespace

std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, HostNames hostNames,
                                       const Options& opts, std::optional<Notifier> notifier,
                                       std::unique_ptr<MqttClient> mqtt) {
    std::unique_ptr<Recorder> recorder;
    if (!opts.RecordDir.empty() || !opts.EventsDir.empty()) {
        auto started = Recorder::Start(
            {.Dir = opts.RecordDir, .EventsDir = opts.EventsDir, .Cap = opts.RecordCapMiB * MiB});
        if (!started) {
            return std::unexpected(started.error());
        }
        recorder = std::move(*started);
    }
    // The clients' slots and the input's state: on the heap, not the stack.
    const auto server =
        std::make_unique<Server>(std::move(listener), std::move(signals), std::move(hostNames), opts,
                                 std::move(notifier), std::move(mqtt), std::move(recorder));
    auto ran = server->Run();
    server->Stop();  // offline, said to the broker on the way out
    return ran;
}

}  // namespace view
