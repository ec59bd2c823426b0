// The continuous recording's rows on their way from the loop to the
// recorder's thread (recorder.hpp). Each group becomes one CSV row,
// "time,tick,values,corrected" (time in Unix seconds with milliseconds, the
// values as the monitor printed them, then the corrected roll, pitch and
// yaw in degrees, empty while unknown). The loop does the least of it: it
// pushes into the ring a record of what it knows (the time, the tick, the
// corrected attitude's quaternion and the texts in one piece), without
// allocating; the writer's thread turns the records into rows, hundreds at
// a time (RowText). When the ring is full the row is dropped and counted:
// the loop never waits for the disk. Once dropping, rows go in again when a
// quarter of the ring is free, so that a disk that drains a little at a
// time does not make a run of gaps. Dropping is told on standard error once
// when it starts and once when it stops.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "filter/madgwick.hpp"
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

// A recorded row's corrected angles from its quaternion (NaN: unknown).
[[nodiscard]] CorrectedDegrees DegreesOf(const filter::Quaternion& q);

// A row in the ring: this head, then its texts (Texts bytes), the ten
// values as printed with a comma between each two.
struct RowHead {
    std::uint64_t Millis = 0;  // Unix time, whole milliseconds (UnixMillis)
    std::uint64_t Tick = 0;
    filter::Quaternion Attitude;  // the corrected attitude, NaN while unknown
    std::uint64_t Texts = 0;
};
inline constexpr std::size_t RowHeadBytes = sizeof(RowHead);
inline constexpr std::size_t MaxRecordBytes = RowHeadBytes + Channels * 320;

// Writes g's record, arrived at Unix time unix, into out; its length.
std::size_t EncodeRow(std::span<char, MaxRecordBytes> out, const Group& g, double unix,
                      const filter::Quaternion& attitude);

// The writer's side: records back into rows, the same as FormatRow's with
// the record's angles.
class RowText {
public:
    // A record's whole length, read from its head; 0 while bytes is shorter
    // than a head.
    [[nodiscard]] static std::size_t RecordBytes(std::string_view bytes);

    // Appends the row of one whole record to rows.
    void Append(std::string& rows, std::string_view record);

private:
    std::array<char, MaxRowBytes> row{};
    std::uint64_t rowSecond = 0;    // the whole seconds at the start of row
    std::size_t secondsLength = 0;  // their text's length with its '.', 0 before the first row
};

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

    // attitude: the corrected attitude after g (NaN while unknown).
    void Offer(const Group& g, double unix, const filter::Quaternion& attitude);

    // Rows dropped because the ring was full.
    [[nodiscard]] std::uint64_t Dropped() const noexcept { return dropped; }

private:
    RowRing& ring;
    std::uint64_t dropped = 0;
    std::uint64_t droppedSince = 0;  // at the start of the current run of drops
    bool dropping = false;
    std::array<char, MaxRecordBytes> record{};
};

}  // namespace view
