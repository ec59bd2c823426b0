// One row of the trend store (--trends): what an interval of the machine's
// life comes to, summed at full rate over every group of the interval. Its
// columns are named here once, with their units: the store's table, the
// JSON of /trends.json and the baseline's medians are all made from this
// list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace view {

enum class TrendKind : std::uint8_t {
    Count,   // a whole number (INTEGER)
    Figure,  // a measure (REAL, NULL where there was nothing to measure); the baseline holds its median
};

struct TrendColumn {
    std::string_view Name;
    TrendKind Kind;
    std::string_view Unit;
    std::string_view What;
};

// The columns after `time`, in the table's order.
inline constexpr std::array<TrendColumn, 21> TrendColumns{{
    {"groups", TrendKind::Count, "", "complete groups read in the interval"},
    {"failed_reads", TrendKind::Count, "", "reads that failed (a group's temperature, acceleration or rate)"},
    {"temp_mean", TrendKind::Figure, "°C", "die temperature, mean"},
    {"temp_min", TrendKind::Figure, "°C", "die temperature, lowest"},
    {"temp_max", TrendKind::Figure, "°C", "die temperature, highest"},
    {"rms_x", TrendKind::Figure, "m/s²", "acceleration x, RMS about the interval's mean"},
    {"rms_y", TrendKind::Figure, "m/s²", "acceleration y, RMS about the interval's mean"},
    {"rms_z", TrendKind::Figure, "m/s²", "acceleration z, RMS about the interval's mean"},
    {"peak_x", TrendKind::Figure, "m/s²", "acceleration x, largest departure from the interval's mean"},
    {"peak_y", TrendKind::Figure, "m/s²", "acceleration y, largest departure from the interval's mean"},
    {"peak_z", TrendKind::Figure, "m/s²", "acceleration z, largest departure from the interval's mean"},
    {"velocity_x", TrendKind::Figure, "m/s",
     "velocity x, RMS in the vibration band (10 Hz to 0.4 times the rate)"},
    {"velocity_y", TrendKind::Figure, "m/s",
     "velocity y, RMS in the vibration band (10 Hz to 0.4 times the rate)"},
    {"velocity_z", TrendKind::Figure, "m/s",
     "velocity z, RMS in the vibration band (10 Hz to 0.4 times the rate)"},
    {"dominant_x", TrendKind::Figure, "Hz",
     "acceleration x, frequency of the largest peak of the interval's spectrum"},
    {"dominant_y", TrendKind::Figure, "Hz",
     "acceleration y, frequency of the largest peak of the interval's spectrum"},
    {"dominant_z", TrendKind::Figure, "Hz",
     "acceleration z, frequency of the largest peak of the interval's spectrum"},
    {"roll_corrected", TrendKind::Figure, "rad", "roll, corrected attitude, mean over the interval"},
    {"pitch_corrected", TrendKind::Figure, "rad", "pitch, corrected attitude, mean over the interval"},
    {"shocks", TrendKind::Count, "", "shocks begun in the interval (--shock)"},
    {"rate", TrendKind::Figure, "Hz", "groups a second the spectrum was taken at"},
}};

inline constexpr std::size_t TrendColumnCount = TrendColumns.size();

// A column's place in TrendColumns, by name: a compile-time check that the
// name is there.
consteval std::size_t TrendIndex(std::string_view name) {
    for (std::size_t i = 0; i < TrendColumns.size(); ++i) {
        if (TrendColumns[i].Name == name) {
            return i;
        }
    }
    throw "no such trend column";
}

// Whether name is one of the columns.
[[nodiscard]] constexpr bool IsTrendColumn(std::string_view name) {
    for (const TrendColumn& c : TrendColumns) {
        if (c.Name == name) {
            return true;
        }
    }
    return false;
}

struct TrendRow {
    static constexpr double None = std::numeric_limits<double>::quiet_NaN();
    std::int64_t Time = 0;  // the interval's start, Unix seconds
    std::array<double, TrendColumnCount> Values = [] {
        std::array<double, TrendColumnCount> v{};
        v.fill(None);
        return v;
    }();

    [[nodiscard]] double& operator[](std::size_t column) { return Values[column]; }
    [[nodiscard]] double operator[](std::size_t column) const { return Values[column]; }
};

// The first of each per-axis family of columns (x, then y, then z).
inline constexpr std::size_t TrendRms = TrendIndex("rms_x");
inline constexpr std::size_t TrendPeak = TrendIndex("peak_x");
inline constexpr std::size_t TrendVelocity = TrendIndex("velocity_x");
inline constexpr std::size_t TrendDominant = TrendIndex("dominant_x");

// An interval's spectrum, the mean of its segments' periodograms per axis,
// on a grid of GridHz steps from 0 Hz: bins of a rate-dependent width put
// on one grid, so that spectra of any rate add up.
struct TrendSpectrum {
    static constexpr double GridHz = 1;
    static constexpr std::size_t GridBins = 1451;      // 0 to 1,450 Hz: half of 2,900 groups a second
    std::array<std::array<float, GridBins>, 3> Psd{};  // (m/s²)²/Hz
    std::size_t Bins = 0;                              // grid points that hold a value; 0: none
};

}  // namespace view
