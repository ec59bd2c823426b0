// The vibration panel's waterfall of the last minute, kept by the view so
// that a page opened (or reconnected) draws it at once: a row a spectrum
// (about two a second), the axes' densities summed per bin as a level
// (psd_level.hpp), the newest Rows rows with the Unix time each was made.
//
// A row is at most MaxColumns columns, each the largest of Step bins: the
// spectra of up to about 720 groups a second (257 bins) keep every bin, 1,000
// groups a second (513 bins) two a column, the fastest (1,025 bins) four. All
// 120 rows at 257 columns are about 155 kB of the first message; whole bins at
// 1,000 groups a second would be twice that. The page draws them stretched to
// its canvas of the spectrum's bins.
//
// All of it is one fixed block: a row costs no allocation. Spectra of
// another bin count (the group rate moved far) start the rows afresh, as the
// page's waterfall does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace view {

struct Waterfall {
    static constexpr std::size_t Rows = 120;        // a minute at two spectra a second
    static constexpr std::size_t MaxColumns = 257;  // a spectrum of 512 samples' bins

    std::array<std::int16_t, Rows * MaxColumns> Levels{};  // a row every MaxColumns
    std::array<double, Rows> Times{};                      // Unix seconds
    std::size_t Count = 0;                                 // rows held
    std::size_t Next = 0;                                  // the slot of the next row
    std::size_t Bins = 0;                                  // of the spectra the rows were made from
    std::size_t Step = 1;                                  // bins a column
    double BinWidth = 0;                                   // Hz, the newest row's
};

// Columns of a row.
[[nodiscard]] std::size_t WaterfallColumns(const Waterfall& w);

// A row of the level of each column, made at Unix time unix from the
// densities of each axis ((m/s²)²/Hz, the same bins, binWidth Hz apart).
void AddWaterfallRow(Waterfall& w, std::span<const std::span<const float>> axes, double binWidth,
                     double unix);

// The live stream's event "waterfall": {"df" (Hz a bin), "bins", "step" (bins
// a column), "times" [Unix seconds], "rows" [[level a column] a row]}, the
// rows oldest first; their columns cover 0 Hz to (bins - 1) df. Nothing while
// there is no row.
void AppendWaterfallMessage(std::string& out, const Waterfall& w);

}  // namespace view
