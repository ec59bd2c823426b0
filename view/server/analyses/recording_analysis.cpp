/*
 * Offers each group to the recording's feed and reports the recording's figures as metrics and as
 * live-stream fields. Take is the input side and needs Feed; the reports go through StatsOf and
 * need Figures, so each side checks its own pointer or optional.
 */
#include "view/server/analyses/recording_analysis.hpp"

#include <atomic>

namespace view {

namespace {

constexpr Family Rows{"mpu6050_record_rows_total", Counter,
                      "Rows written to the continuous recording (--record)"};
constexpr Family Dropped{"mpu6050_record_dropped_rows_total", Counter,
                         "Rows not recorded: the disk fell behind, or was full or failing"};
constexpr Family Paused{"mpu6050_record_paused", Gauge,
                        "1 while the recording is paused: its disk is full or failing"};
constexpr Family Bytes{"mpu6050_record_bytes", Gauge, "The recordings' total size on disk in bytes"};

}  // namespace

void Take(RecordingAnalysis& r, const Group& g, const Arrival& at) {
    // Without a feed the group is passed over and the attitude is not read.
    if (!r.Feed) {
        return;
    }
    // The angles are the writer's to work out: the loop hands on the quaternion.
    r.Feed->Offer(g, at.Unix, r.Attitude != nullptr ? AttitudeOf(*r.Attitude) : UnknownAttitude);
}

// Adds up the two places where rows get lost: 3 lost by the writer and 2 dropped by the feed give
// 5.
RecordStats StatsOf(const RecordingAnalysis& r) {
    if (r.Figures == nullptr) {
        return {};
    }
    const RecordFigures& f = *r.Figures;
    // Relaxed loads make each figure whole by itself but set no order between them, so the four
    // may belong to slightly different moments. Don't derive one from another.
    return {.Rows = f.Rows.load(std::memory_order_relaxed),
            .Dropped = f.Lost.load(std::memory_order_relaxed) + (r.Feed ? r.Feed->Dropped() : 0),
            .Bytes = f.Bytes.load(std::memory_order_relaxed),
            .Paused = f.Paused.load(std::memory_order_relaxed)};
}

void WriteMetrics(MetricsWriter& w, const RecordingAnalysis& r, const Moment& /*m*/) {
    if (r.Figures == nullptr) {
        return;  // no --record: no recording to tell of
    }
    const RecordStats s = StatsOf(r);
    Single(w, Rows, static_cast<double>(s.Rows));
    Single(w, Dropped, static_cast<double>(s.Dropped));
    Single(w, Paused, s.Paused ? 1.0 : 0.0);
    Single(w, Bytes, static_cast<double>(s.Bytes));
}

void WriteFields(JsonWriter& w, const RecordingAnalysis& r, const Moment& /*m*/) {
    if (r.Figures == nullptr) {
        return;
    }
    // Just the pause and the losses go to the live stream; rows and bytes are left to the metrics.
    const RecordStats s = StatsOf(r);
    Key(w, "record");
    w.Out += '{';
    Key(w, "paused");
    Truth(w, s.Paused);
    Key(w, "dropped");
    Num(w, static_cast<double>(s.Dropped));
    w.Out += '}';
}

}  // namespace view
