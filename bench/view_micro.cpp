// Costs of the view's work per group, outside the system calls: one line
// parsed, a period's bytes taken in by every sink (with and without the
// recording's and the events' sinks), the recent rows' packing, a recorded
// row's formatting and its compression, the corrected attitude's step; and a
// whole period's work with the caches emptied first, as the loop meets it
// on a busy machine (the hot figures leave that out). The whole-program
// figures, CPU beside the monitor's included, come from bench/view.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filter/madgwick.hpp"
#include "mpu6050/mpu6050.hpp"
#include "report/report.hpp"
#include "view/server/analyses/analyses.hpp"
#include "view/server/analyses/corrected_attitude.hpp"
#include "view/server/analyses/event_capture.hpp"
#include "view/server/files/gzip_members.hpp"
#include "view/server/files/record_feed.hpp"
#include "view/server/files/row_ring.hpp"
#include "view/server/input/intake.hpp"
#include "view/server/input/parse.hpp"
#include "view/server/outputs/frame.hpp"
#include "view/server/outputs/json_writer.hpp"

namespace {

constexpr std::size_t GroupsPerRead = 30;  // the view reads every 30 ms at 1,000 groups a second
constexpr double Period = 0.030;

// The monitor's output for `groups` ticks of a device wobbling a little
// about a slight tilt: the magnitudes and the variety of digits it prints
// (each line with its line feed).
std::string monitorOutput(std::size_t groups) {
    std::string out;
    report::LineBuffer buf;
    for (std::size_t i = 0; i < groups; ++i) {
        const double t = static_cast<double>(i) * 1e-3;
        const double w = std::sin(2 * M_PI * 20 * t);
        out += report::TempLine(buf, 24.7 + 0.01 * std::sin(t));
        out +=
            report::AccelLine(buf, mpu6050::Axes{.X = 0.613 + 2 * w, .Y = -1.204 + w, .Z = 9.683 - 0.5 * w});
        out += report::GyroLine(buf, mpu6050::Axes{.X = 0.0123 * w, .Y = -0.0457, .Z = 0.2181 * w});
        out += report::AttitudeLine(buf, -7.1 + w, 3.5 - w, 21.04 + 10 * t);
    }
    return out;
}

// Lines of each kind, as the monitor prints them.
void parseLine(benchmark::State& state) {
    const std::string text = monitorOutput(1);
    std::vector<std::string_view> lines;
    for (std::size_t at = 0, nl = 0; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.emplace_back(text.data() + at, nl - at);
    }
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        for (const std::string_view line : lines) {
            auto parsed = view::ParseLine(line);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(parseLine)->Name("ViewParseLine");

// A read's worth of groups through the intake into every analysis. Arg 1 adds
// the recording's feed (its ring emptied as the writer's thread would, the
// writer's work is RecordCompress) and the events' shock detection; Arg 2
// the trend store's sums (its queue emptied as the store's thread would).
void intake(benchmark::State& state) {
    const bool record = state.range(0) == 1;
    const bool trends = state.range(0) == 2;
    const std::string bytes = monitorOutput(GroupsPerRead);
    auto all = std::make_unique<view::Analyses>();
    view::RowRing ring(std::size_t{512} * 1024);
    if (record) {
        view::Get<view::RecordingAnalysis>(*all).Feed.emplace(ring);
        view::Get<view::EventsAnalysis>(*all).Capture = std::make_unique<view::EventCapture>(0.5);
    }
    view::TrendHandOver store;
    if (trends) {
        view::Get<view::Trends>(*all).Interval = 60;
        view::Get<view::Trends>(*all).Store = &store;
    }
    view::Intake in(1.7e9, *all);
    double now = 1;
    in.Open(now);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        now += Period;
        in.Feed(bytes, now);
        for (auto piece = ring.Peek(); !piece.empty(); piece = ring.Peek()) {
            ring.Pop(piece.size());  // as the writer's thread would, without its copy
        }
        while (store.Front() != nullptr) {
            store.Pop();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(GroupsPerRead));
    state.SetLabel("items: groups");
}
BENCHMARK(intake)->Name("ViewIntake")->Arg(0)->Arg(1)->Arg(2);

// A period's whole work as the loop meets it on a busy machine, where other
// programs ran in the 30 ms before: the caches emptied first (64 MiB
// written, outside the timing), then a read's groups, new ones each time,
// through the intake and every analysis, the period's step and the live
// message with its news. Arg 1 adds the recording's and the events' work.
// Items are groups.
void coldPeriod(benchmark::State& state) {
    const bool record = state.range(0) != 0;
    constexpr std::size_t periods = 2000;  // a minute of input, fed round and round
    const std::string bytes = monitorOutput(GroupsPerRead * periods);
    std::vector<std::size_t> cuts{0};  // where each period's read begins
    for (std::size_t at = 0, lines = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at) {
        if (++lines % (4 * GroupsPerRead) == 0) {
            cuts.push_back(at + 1);
        }
    }
    auto all = std::make_unique<view::Analyses>();
    view::RowRing ring(std::size_t{512} * 1024);
    if (record) {
        view::Get<view::RecordingAnalysis>(*all).Feed.emplace(ring);
        auto& events = view::Get<view::EventsAnalysis>(*all);
        events.Capture = std::make_unique<view::EventCapture>(0.5);
        // The recorder's side: a file to store is dropped, none comes back.
        events.Writer = {.Writer = nullptr,
                         .Store =
                             [](void* /*writer*/, view::EventFile file) {
                                 const view::EventFile dropped = std::move(file);
                                 benchmark::DoNotOptimize(dropped.Name);
                             },
                         .TakeStored = [](void* /*writer*/, std::vector<std::string>& /*into*/) {}};
    }
    view::Intake in(1.7e9, *all);
    std::vector<char> flood(std::size_t{64} << 20);
    std::string message;
    view::NewsCursors seen{};
    double now = 1;
    in.Open(now);
    std::size_t k = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < flood.size(); i += 64) {
            flood[i] = static_cast<char>(flood[i] + 1);
        }
        benchmark::ClobberMemory();
        for (auto piece = ring.Peek(); !piece.empty(); piece = ring.Peek()) {
            ring.Pop(piece.size());  // as the writer's thread would, without its copy
        }
        message.clear();
        state.ResumeTiming();
        now += Period;
        in.Feed(std::string_view(bytes).substr(cuts[k], cuts[k + 1] - cuts[k]), now);
        k = (k + 1) % periods;
        const view::Status status = in.StatusAt(now);
        view::EveryPeriod(*all,
                          view::PeriodState{.Now = now, .Sensor = status.Sensor, .ToUnix = in.ToUnix()});
        const auto& history = view::Get<view::History>(*all);
        const std::uint64_t to = history.Next();
        view::OpenMessage(message, false, status, view::Get<view::Latest>(*all), history, to > 3 ? to - 3 : 0,
                          to);
        const view::Moment moment{.Now = now, .Input = status};
        view::JsonWriter w{message};
        view::WriteFields(w, *all, moment);
        view::CloseMessage(message);
        view::WriteNews(message, seen, *all, moment, false);
        benchmark::DoNotOptimize(message.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(GroupsPerRead));
}
// A fixed count of periods: each also writes the 64 MiB (about 2 ms).
BENCHMARK(coldPeriod)->Name("ViewPeriodCold")->Arg(0)->Arg(1)->Iterations(1000);

constexpr std::size_t RowsPerMember = 500;  // half a second's

// Half a second of the monitor's groups as the ring's records, the
// corrected attitude turned a little.
std::string halfSecondOfRecords() {
    const std::string bytes = monitorOutput(RowsPerMember);
    view::GroupAssembler assembler;
    std::string records;
    std::array<char, view::MaxRecordBytes> record{};
    std::size_t at = 0;
    double unix = 1.7e9;
    const filter::Quaternion turned{.W = 0.9, .X = 0.3, .Y = -0.2, .Z = 0.245};
    for (std::size_t nl = 0; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) {
        if (const view::Group* g = assembler.Feed(std::string_view(bytes).substr(at, nl - at))) {
            unix += 1e-3;
            records.append(record.data(), view::EncodeRow(record, *g, unix, turned));
        }
    }
    return records;
}

// The rows of records, appended to out as the writer makes them.
void appendRows(view::RowText& text, std::string_view records, std::string& out) {
    while (!records.empty()) {
        const std::size_t n = view::RowText::RecordBytes(records);
        text.Append(out, records.substr(0, n));
        records.remove_prefix(n);
    }
}

// Half a second of the ring's records turned into rows, as the recording's
// thread does before it compresses them (the corrected angles worked out
// from each record's attitude); items are rows.
void recordRows(benchmark::State& state) {
    const std::string records = halfSecondOfRecords();
    view::RowText text;
    std::string out;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        out.clear();
        appendRows(text, records, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(RowsPerMember));
}
BENCHMARK(recordRows)->Name("RecordRows");

// Those rows compressed into one gzip member, as the recording's thread
// writes them; items are rows.
void compressRows(benchmark::State& state) {
    view::RowText text;
    std::string csv;
    appendRows(text, halfSecondOfRecords(), csv);
    view::GzipMembers gzip;
    std::string out;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        out.clear();
        gzip.Append(csv, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(RowsPerMember));
    state.counters["bytes/row"] = static_cast<double>(out.size()) / RowsPerMember;
}
BENCHMARK(compressRows)->Name("RecordCompress");

// The corrected attitude's work for one group: the step measured, the
// stillness judged, the filter's step.
void correctedAttitude(benchmark::State& state) {
    view::CorrectedAttitude c;
    view::Group g{.Tick = 1};
    g.Values = {24.7, 0.613, -1.204, 9.683, 0.0123, -0.0457, 0.2181, -7.1, 3.5, 21.04};
    double t = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) {
        t += 1e-3;
        g.Values[4] = 0.0123 * std::sin(t * 125);
        view::Take(c, g, {.Time = t, .Unix = t, .Failed = 0});
        benchmark::DoNotOptimize(c.Q);
    }
}
BENCHMARK(correctedAttitude)->Name("CorrectedAttitudeGroup");

}  // namespace

BENCHMARK_MAIN();
