// The view's analyses: the one list of everything that consumes the
// monitor's groups (analysis.hpp says what an analysis is). Adding one is a
// file of its own and a row in AnalysisList; the input (intake.hpp) hands
// every group to the list, the loop gives it its period, and /metrics, the
// live stream and the MQTT state write what each contributes, in the
// list's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/baseline.hpp"
#include "view/server/analyses/corrected_attitude.hpp"
#include "view/server/analyses/events_analysis.hpp"
#include "view/server/analyses/history.hpp"
#include "view/server/analyses/input_rate.hpp"
#include "view/server/analyses/latest.hpp"
#include "view/server/analyses/recent_rows.hpp"
#include "view/server/analyses/recording_analysis.hpp"
#include "view/server/analyses/trends.hpp"
#include "view/server/analyses/vibration.hpp"
#include "view/server/analyses/zones.hpp"

namespace view {

// The analyses, fed in this order.
using AnalysisList =
    std::tuple<RecentRows,          // the last minute of rows, for /record.csv and the events
               Latest,              // the latest values
               History,             // the buckets the page plots, and the windows' extremes
               InputRate,           // groups a second
               Vibration,           // the acceleration's spectrum and severity
               Zones,               // the velocity's ISO 10816-1 zone (--machine-class)
               CorrectedAttitude,   // the attitude with its step, offsets and gravity corrected
               Trends,              // a row an interval to the trend store (--trends)
               BaselineRatio,       // the last interval against the machine's normal
               EventsAnalysis,      // shocks and the sensor's changes kept as files (--events)
               RecordingAnalysis>;  // every row to the continuous recording (--record)

inline constexpr std::size_t AnalysisCount = std::tuple_size_v<AnalysisList>;

// How much the memory-hungry ones keep (the fuzz target makes small ones).
struct AnalysisSizes {
    std::size_t Rows = RecentRows::MaxRows;
    std::size_t RowBytes = RecentRows::MaxRows * 48;
    std::size_t Buckets = History::Capacity;
};

// The list, in one place that does not move: the events read the recent
// rows it holds, the zones and the trends the vibration, the baseline's
// ratio the trends.
struct Analyses {
    explicit Analyses(const AnalysisSizes& sizes = {});
    Analyses(const Analyses&) = delete;
    Analyses& operator=(const Analyses&) = delete;
    Analyses(Analyses&&) = delete;
    Analyses& operator=(Analyses&&) = delete;
    ~Analyses() = default;

    AnalysisList Units;
};

template <class A>
[[nodiscard]] A& Get(Analyses& all) {
    return std::get<A>(all.Units);
}
template <class A>
[[nodiscard]] const A& Get(const Analyses& all) {
    return std::get<A>(all.Units);
}

// f(analysis, its index) for each, in order.
template <class List, class F>
void ForEachAnalysis(List& units, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::get<I>(units), std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<std::remove_const_t<List>>>{});
}

// Every group, to every analysis. Allocates nothing.
void Feed(Analyses& all, const Group& g, const Arrival& at);

// The input has ended: what an analysis holds back goes out.
void Finish(Analyses& all);

// Once a period, after the input was read.
void EveryPeriod(Analyses& all, const PeriodState& p);

// Each analysis's /metrics families.
void WriteMetrics(MetricsWriter& w, const Analyses& all, const Moment& m);

// Each analysis's members in the live stream's message.
void WriteFields(JsonWriter& w, const Analyses& all, const Moment& m);

// Each analysis's messages of its own, seen being a client's cursors, one
// an analysis (0 before its first message); whether any was appended.
using NewsCursors = std::array<std::uint64_t, AnalysisCount>;
bool WriteNews(std::string& out, NewsCursors& seen, const Analyses& all, const Moment& m, bool first);

// Each analysis's members in the MQTT state.
void WriteState(JsonWriter& w, const Analyses& all, const Moment& m);

// The next event of any analysis for the MQTT event entity, seen being the
// publisher's cursors, one an analysis (0 at first); whether one was
// appended.
bool WriteEvent(std::string& out, NewsCursors& seen, const Analyses& all, const Moment& m);

// f(entity) for each analysis's Home Assistant entities, in order.
template <class F>
void ForEachEntity(const Analyses& all, F&& f) {
    ForEachAnalysis(all.Units, [&](const auto& a, auto) {
        if constexpr (HasEntities<std::remove_cvref_t<decltype(a)>>) {
            for (const Entity& e : EntitiesOf(a)) {
                f(e);
            }
        }
    });
}

}  // namespace view
