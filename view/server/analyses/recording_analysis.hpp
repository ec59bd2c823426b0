// The continuous recording (--record) as an analysis (analysis.hpp): every
// group offered to the writer's ring (record_feed.hpp), and the recording's
// figures in /metrics (with --record only) and in the live stream, so that
// the page says when the recording is paused or dropping rows.
#pragma once

#include <cstdint>
#include <optional>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/corrected_attitude.hpp"
#include "view/server/files/record_feed.hpp"

namespace view {

struct RecordingAnalysis {
    std::optional<RecordFeed> Feed;               // with --record
    const RecordFigures* Figures = nullptr;       // the writer's, with --record
    const CorrectedAttitude* Attitude = nullptr;  // fed before, its angles in each row
};

// The recording's figures now: rows written, dropped (by the loop or the
// writer), its bytes and whether it is paused; zero when it is off.
struct RecordStats {
    std::uint64_t Rows = 0;
    std::uint64_t Dropped = 0;
    std::uint64_t Bytes = 0;
    bool Paused = false;
};
[[nodiscard]] RecordStats StatsOf(const RecordingAnalysis& r);

void Take(RecordingAnalysis& r, const Group& g, const Arrival& at);
void WriteMetrics(MetricsWriter& w, const RecordingAnalysis& r, const Moment& m);
// "record":{"paused":..,"dropped":..}, with --record.
void WriteFields(JsonWriter& w, const RecordingAnalysis& r, const Moment& m);

}  // namespace view
