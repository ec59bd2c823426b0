#include "view/server/server.hpp"

#include <unistd.h>

#include <ctime>
#include <memory>

#include "view/server/analyses/analyses.hpp"
#include "view/server/files/disk_reader.hpp"
#include "view/server/files/recorder.hpp"
#include "view/server/files/trend_writer.hpp"
#include "view/server/input/intake.hpp"
#include "view/server/input/sensor_teller.hpp"
#include "view/server/input/stdin_reader.hpp"
#include "view/server/loop/connections.hpp"
#include "view/server/loop/loop.hpp"

namespace view {

namespace {

double realtimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The recorder's side of the events' hand-over (events_analysis.hpp).
EventWriter writerOf(Recorder& r) {
    return {.Writer = &r,
            .Store = [](void* w, EventFile file) { static_cast<Recorder*>(w)->Store(std::move(file)); },
            .TakeStored =
                [](void* w, std::vector<std::string>& into) { static_cast<Recorder*>(w)->TakeStored(into); }};
}

class Server {
public:
    Server(Listener l, posix::Fd s, HostNames h, const Options& opts, AttitudeSettings attitude,
           std::optional<Notifier> n, std::unique_ptr<MqttClient> m, std::unique_ptr<Recorder> r,
           std::unique_ptr<DiskReader> d, std::unique_ptr<TrendWriter> t)
        : listener(std::move(l)),
          signals(std::move(s)),
          exitAtEnd(opts.ExitAtEnd),
          teller(std::move(n)),
          mqtt(std::move(m)),
          recorder(std::move(r)),
          disk(std::move(d)),
          trendWriter(std::move(t)),
          reader(opts.Tee),
          intake(realtimeNow() - MonotonicNow(), analyses),
          connections(loop, intake, analyses, std::move(h), realtimeNow(), mqtt ? &mqtt->Figures() : nullptr,
                      disk.get()) {
        if (!opts.RecordDir.empty()) {
            auto& recording = Get<RecordingAnalysis>(analyses);
            recording.Feed.emplace(recorder->Ring());
            recording.Figures = &recorder->Figures();
        }
        Get<Zones>(analyses).Class = opts.Class;
        if (trendWriter) {
            auto& trends = Get<Trends>(analyses);
            trends.Interval = opts.TrendInterval;
            trends.Store = &trendWriter->HandOver();
            trends.Shock = ShockDetector(opts.ShockG);
        }
        if (!opts.EventsDir.empty()) {
            auto& events = Get<EventsAnalysis>(analyses);
            events.Capture = std::make_unique<EventCapture>(opts.ShockG);
            events.Writer = writerOf(*recorder);
        }
        Configure(Get<CorrectedAttitude>(analyses), std::move(attitude));
    }
    std::expected<void, std::string> Run();
    // The view stops: what the monitor wrote before is read first, so that
    // the recording keeps every row, and the trends' open interval closed;
    // then offline is said to the broker.
    void Stop() {
        reader.Read(intake, MonotonicNow(), true);
        Finish(Get<Trends>(analyses));
        if (mqtt) {
            mqtt->Stop();
        }
    }

private:
    void onPeriod(double now);

    Listener listener;
    posix::Fd signals;
    bool exitAtEnd;
    SensorTeller teller;
    std::unique_ptr<MqttClient> mqtt;          // the broker's client, with --mqtt
    std::unique_ptr<Recorder> recorder;        // the stored files' writer, with --record or --events
    std::unique_ptr<DiskReader> disk;          // their reader, likewise: outlives the connections' requests
    std::unique_ptr<TrendWriter> trendWriter;  // the trend store's, with --trends: outlives the analyses
    Loop loop;
    Analyses analyses;
    StdinReader reader;
    Intake intake;
    Connections connections;
};

void Server::onPeriod(double now) {
    reader.Read(intake, now);
    const Told told = Tell(teller, intake.SensorAt(now), now);
    EveryPeriod(analyses, PeriodState{.Now = now,
                                      .Sensor = told.Sensor,
                                      .Changed = told.Changed,
                                      .Ended = intake.Ended(),
                                      .ToUnix = intake.ToUnix()});
    if (mqtt) {
        mqtt->OnPeriod(now, intake, analyses);
    }
    connections.OnPeriod(now);
    if (exitAtEnd && intake.Ended()) {
        loop.Stop(std::unexpected("the monitor's output ended"));
    }
}

std::expected<void, std::string> Server::Run() {
    if (auto ok = loop.Open(); !ok) {
        return ok;
    }
    loop.Periods([](void* self, double now) { static_cast<Server*>(self)->onPeriod(now); }, this);
    loop.Clients([](void* self, const ClientEvent& ev,
                    double now) { static_cast<Server*>(self)->connections.OnEvent(ev, now); },
                 this);
    if (auto ok = loop.Watch(
            listener.Sock.Get(), EPOLLIN,
            [](void* self, std::uint32_t /*flags*/, double now) {
                auto* s = static_cast<Server*>(self);
                s->connections.Accept(s->listener.Sock.Get(), now);
            },
            this);
        !ok) {
        return ok;
    }
    if (auto ok = loop.Watch(
            signals.Get(), EPOLLIN,
            [](void* self, std::uint32_t /*flags*/, double /*now*/) {
                static_cast<Server*>(self)->loop.Stop();
            },
            this);
        !ok) {
        return ok;
    }
    // A stream is watched for its end only (epoll always reports a hang-up):
    // what is left is read on the next periods, and a hang-up is reported
    // for as long as it lasts, so it is no longer watched. A regular file
    // cannot be watched (EPERM) and is read every period.
    reader.SetStream(loop.Watch(
                             STDIN_FILENO, 0,
                             [](void* self, std::uint32_t /*flags*/, double /*now*/) {
                                 auto* s = static_cast<Server*>(self);
                                 s->reader.HangUp();
                                 s->loop.Forget(STDIN_FILENO);
                             },
                             this)
                         .has_value());
    // The stored files' reader tells its answers: the replies waiting on
    // them go on.
    if (disk) {
        if (auto ok = loop.Watch(
                disk->Answers(), EPOLLIN,
                [](void* self, std::uint32_t /*flags*/, double now) {
                    auto* s = static_cast<Server*>(self);
                    s->disk->Drain();
                    s->connections.OnDisk(now);
                },
                this);
            !ok) {
            return ok;
        }
    }
    if (mqtt) {
        if (auto ok = mqtt->Start(loop, MonotonicNow(), analyses); !ok) {
            return ok;
        }
    }
    if (teller.Manager) {
        (void)Notify(*teller.Manager, "READY=1\nSTATUS=serving " + listener.Url);
    }
    return loop.Run();
}

}  // namespace

std::expected<void, std::string> Serve(Listener listener, posix::Fd signals, HostNames hostNames,
                                       const Options& opts, AttitudeSettings attitude,
                                       std::optional<Notifier> notifier, std::unique_ptr<MqttClient> mqtt) {
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<DiskReader> disk;
    if (!opts.RecordDir.empty() || !opts.EventsDir.empty()) {
        auto started = Recorder::Start(
            {.Dir = opts.RecordDir, .EventsDir = opts.EventsDir, .Cap = opts.RecordCapMiB * MiB});
        if (!started) {
            return std::unexpected(started.error());
        }
        recorder = std::move(*started);
        auto reader = DiskReader::Start({.Recordings = opts.RecordDir, .Events = opts.EventsDir});
        if (!reader) {
            return std::unexpected(reader.error());
        }
        disk = std::move(*reader);
    }
    std::unique_ptr<TrendWriter> trendWriter;
    if (!opts.TrendsFile.empty()) {
        auto started = TrendWriter::Start(
            {.Path = opts.TrendsFile,
             .Interval = opts.TrendInterval,
             .Days = opts.TrendsDays,
             .Baseline = {
                 .Hours = opts.BaselineHours, .IdleBelow = opts.IdleBelow, .Interval = opts.TrendInterval}});
        if (!started) {
            return std::unexpected(started.error());
        }
        trendWriter = std::move(*started);
    }
    // The clients' slots and the analyses' state: on the heap, not the stack.
    const auto server = std::make_unique<Server>(
        std::move(listener), std::move(signals), std::move(hostNames), opts, std::move(attitude),
        std::move(notifier), std::move(mqtt), std::move(recorder), std::move(disk), std::move(trendWriter));
    auto ran = server->Run();
    server->Stop();
    return ran;
}

}  // namespace view
