/*
 * Wires the analyses to each other once, then passes each call on to them in list order. Feed
 * reaches every unit, while the other calls test a concept at compile time and skip a unit that
 * has no matching overload. List order matters because some units read others through pointers set
 * in the constructor, and each unit read stands earlier in the list, so it has handled a group or
 * period before its reader does.
 */
#include "view/server/analyses/analyses.hpp"

namespace view {

Analyses::Analyses(const AnalysisSizes& sizes)
    : Units(RecentRows(sizes.Rows, sizes.RowBytes), Latest{}, History(sizes.Buckets), InputRate{},
            Vibration{}, Zones{}, CorrectedAttitude{}, Trends{}, BaselineRatio{}, EventsAnalysis{},
            RecordingAnalysis{}) {
    // These pointers lead into Units itself, so they hold only while the object stays put, which
    // the deleted copies and moves ensure.
    Get<EventsAnalysis>(*this).Rows = &Get<RecentRows>(*this);
    Get<RecordingAnalysis>(*this).Attitude = &Get<CorrectedAttitude>(*this);
    Get<Zones>(*this).Of = &Get<Vibration>(*this);
    Get<Trends>(*this).Spectra = &Get<Vibration>(*this);
    Get<Trends>(*this).Attitude = &Get<CorrectedAttitude>(*this);
    Get<BaselineRatio>(*this).Of = &Get<Trends>(*this);
}

void Feed(Analyses& all, const Group& g, const Arrival& at) {
    // No concept test here: a listed type without Take fails to compile instead of being silently
    // left unfed.
    ForEachAnalysis(all.Units, [&](auto& a, auto) { Take(a, g, at); });
}

void Finish(Analyses& all) {
    ForEachAnalysis(all.Units, [](auto& a, auto) {
        if constexpr (Finishes<std::remove_cvref_t<decltype(a)>>) {
            Finish(a);
        }
    });
}

void EveryPeriod(Analyses& all, const PeriodState& p) {
    ForEachAnalysis(all.Units, [&](auto& a, auto) {
        if constexpr (HasPeriod<std::remove_cvref_t<decltype(a)>>) {
            EveryPeriod(a, p);
        }
    });
}

void WriteMetrics(MetricsWriter& w, const Analyses& all, const Moment& m) {
    ForEachAnalysis(all.Units, [&](const auto& a, auto) {
        if constexpr (HasMetrics<std::remove_cvref_t<decltype(a)>>) {
            WriteMetrics(w, a, m);
        }
    });
}

void WriteFields(JsonWriter& w, const Analyses& all, const Moment& m) {
    ForEachAnalysis(all.Units, [&](const auto& a, auto) {
        if constexpr (HasFields<std::remove_cvref_t<decltype(a)>>) {
            WriteFields(w, a, m);
        }
    });
}

bool WriteNews(std::string& out, NewsCursors& seen, const Analyses& all, const Moment& m, bool first) {
    bool any = false;
    ForEachAnalysis(all.Units, [&](const auto& a, auto index) {
        if constexpr (HasNews<std::remove_cvref_t<decltype(a)>>) {
            // The call stands left of ||, so every analysis writes its news even after an earlier
            // one has appended some.
            any = WriteNews(out, seen[index], a, m, first) || any;
        }
    });
    return any;
}

bool WriteEvent(std::string& out, NewsCursors& seen, const Analyses& all, const Moment& m) {
    bool any = false;
    ForEachAnalysis(all.Units, [&](const auto& a, auto index) {
        if constexpr (HasEvents<std::remove_cvref_t<decltype(a)>>) {
            // Here any comes first, so the calls stop at the first event appended. If units 2 and
            // 9 both have one waiting, this call gives unit 2's, and unit 9's cursor stays
            // untouched for a later call.
            any = any || WriteEvent(out, seen[index], a, m);
        }
    });
    return any;
}

// Opens and closes no enclosing object itself; that is left to the caller.
void WriteState(JsonWriter& w, const Analyses& all, const Moment& m) {
    ForEachAnalysis(all.Units, [&](const auto& a, auto) {
        if constexpr (HasState<std::remove_cvref_t<decltype(a)>>) {
            WriteState(w, a, m);
        }
    });
}

}  // namespace view
