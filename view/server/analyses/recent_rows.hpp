// The recent rows behind /record.csv, held in memory only: the last 60 s
// of complete groups at full rate (at most 60,000), every value kept as the
// very text the monitor printed. The texts are packed two characters to a byte (they are made of
// digits, '.', '-', "nan" and "inf" only), so a minute at 1 kHz takes about
// 2 MB. The events take their seconds from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "view/server/analyses/analysis.hpp"
#include "view/server/input/groups.hpp"

namespace view {

inline constexpr std::string_view CsvHeader =
    "tick,temp_c,accel_x,accel_y,accel_z,gyro_x,gyro_y,gyro_z,roll,pitch,yaw\n";

class RecentRows {
public:
    static constexpr std::size_t MaxRows = 60'000;
    static constexpr double Window = 60;  // s of input kept, counted back from the latest group

    // Room for the packed rows: 48 bytes a row on average (a row of ordinary
    // readings packs into 25 to 45). Rows of huge numbers take more, and then
    // fewer than maxRows are kept. The fuzz target makes a small one.
    explicit RecentRows(std::size_t rowLimit = MaxRows, std::size_t bytes = MaxRows * 48);

    // Appends g, which arrived at time (seconds, any steady clock).
    void Add(const Group& g, double time);

    // The ticks kept: [First(), Last()], empty when First() > Last().
    [[nodiscard]] std::uint64_t First() const noexcept { return firstTick; }
    [[nodiscard]] std::uint64_t Last() const noexcept { return firstTick + count - 1; }

    // When a kept tick arrived (the time given to Add).
    [[nodiscard]] double TimeOf(std::uint64_t tick) const { return row(tick).Time; }

    // The CSV of every row kept, header included, in bytes.
    [[nodiscard]] std::size_t CsvSize() const noexcept;

    // Appends the CSV rows of ticks [from, to) to out, "tick,values\n" each.
    // Every tick must be kept (First() <= from, to <= Last() + 1).
    void AppendCsv(std::string& out, std::uint64_t from, std::uint64_t to) const;

private:
    struct Row {
        std::uint32_t Offset;  // first byte in the packed store
        std::uint16_t Length;  // characters of the values' text, commas included
        double Time;
    };

    void evictFirst();
    [[nodiscard]] std::size_t placeFor(std::size_t bytes);
    [[nodiscard]] Row& row(std::uint64_t tick) { return rows[(tick - 1) % maxRows]; }
    [[nodiscard]] const Row& row(std::uint64_t tick) const { return rows[(tick - 1) % maxRows]; }

    std::size_t maxRows;
    std::size_t byteCapacity;
    // Zeroed when made: the pages are taken at start, not one by one over the
    // first minute (the memory in use is flat from the start, and the input
    // path takes no page faults).
    std::unique_ptr<Row[]> rows;            // NOLINT(modernize-avoid-c-arrays): a size known at run time
    std::unique_ptr<std::uint8_t[]> store;  // NOLINT(modernize-avoid-c-arrays): a size known at run time
    std::size_t head = 0;                   // where the bytes of the next row would go
    std::uint64_t firstTick = 1;
    std::uint64_t count = 0;
    std::size_t textKept = 0;  // sum of Length over the rows kept
    // The text of the row being added, before it is packed (ten numbers of
    // at most 314 characters, commas and the end marks).
    std::array<char, Channels * 320> line{};
};

// An analysis (analysis.hpp): every group, by its monotonic arrival.
inline void Take(RecentRows& r, const Group& g, const Arrival& at) { r.Add(g, at.Time); }

}  // namespace view
