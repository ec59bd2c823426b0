// The loop's side of the continuous recording: each group becomes one CSV
// row, "time,tick,values,corrected" (time in Unix seconds with
// milliseconds, the values as the monitor printed them, then the corrected
// roll, pitch and yaw in degrees, empty while unknown), formatted without allocating and
// pushed into the ring the recorder's thread empties (recorder.hpp). When
// the ring is full the row is dropped and counted: the loop never waits for
// the disk. Once dropping, rows go in again when a quarter of the ring is
// free, so that a disk that drains a little at a time does not make a run
// of gaps. Dropping is told on standard error once when it starts and once
// when it stops.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "view/server/files/row_ring.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/outputs/time_text.hpp"

namespace view {

// The header lines: an event file's columns are the time, the tick and the
// monitor's values; a recording's go on with the corrected attitude's.
inline constexpr std::string_view EventHeader =
    "time,tick,temp_c,accel_x,accel_y,accel_z,gyro_x,gyro_y,gyro_z,roll,pitch,yaw\n";
inline constexpr std::string_view RecordingHeader =
    "time,tick,temp_c,accel_x,accel_y,accel_z,gyro_x,gyro_y,gyro_z,roll,pitch,yaw,"
    "roll_corrected,pitch_corrected,yaw_corrected\n";
static_assert(RecordingHeader.starts_with(EventHeader.substr(0, EventHeader.size() - 1)));

// The corrected roll, pitch and yaw of a row, degrees (NaN: unknown).
using CorrectedDegrees = std::array<double, 3>;

// The longest row: the time, the tick, ten numbers as the group holds them
// and the three corrected angles.
inline constexpr std::size_t MaxRowBytes = 24 + 24 + Channels * 320 + std::size_t{3} * 16;

// Formats g's row, arrived at Unix time unix, into out (MaxRowBytes), with
// the corrected angles when given; the row's length, line feed included.
std::size_t FormatRow(std::span<char, MaxRowBytes> out, const Group& g, double unix,
                      const CorrectedDegrees* corrected = nullptr);

// What the recorder's thread reports, read by the loop for /metrics.
struct RecordFigures {
    std::atomic<std::uint64_t> Rows{0};   // rows written to disk
    std::atomic<std::uint64_t> Lost{0};   // rows the writer could not write (disk full or failing)
    std::atomic<std::uint64_t> Bytes{0};  // the recordings' total size on disk
    std::atomic<bool> Paused{false};      // the disk is full or failing
    std::atomic<std::uint64_t> Syncs{0};  // the recordings' syncs to the disk
};

class RecordFeed {
public:
    explicit RecordFeed(RowRing& into) : ring(into) {}

    void Offer(const Group& g, double unix, const CorrectedDegrees& corrected);

    // Rows dropped because the ring was full.
    [[nodiscard]] std::uint64_t Dropped() const noexcept { return dropped; }

private:
    RowRing& ring;
    std::uint64_t dropped = 0;
    std::uint64_t droppedSince = 0;  // at the start of the current run of drops
    bool dropping = false;
    std::array<char, MaxRowBytes> row{};
    std::uint64_t rowSecond = 0;    // the whole seconds at the start of row
    std::size_t secondsLength = 0;  // their text's length with its '.', 0 before the first row
};

}  // namespace view
