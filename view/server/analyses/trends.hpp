// The trends (--trends FILE): the machine's health summed over intervals of
// --trend-interval seconds (aligned on Unix time: a minute's start at the
// default), one row an interval (trend_row.hpp) handed to the store's
// thread (trend_writer.hpp), which writes it into SQLite. An analysis
// (analysis.hpp).
//
// Every group adds to the open interval's sums in Take, at full rate and
// without allocating: the temperature's mean and extremes, per axis the
// acceleration's sum, sum of squares (about the interval's first reading,
// so that no precision is lost to gravity) and extremes, the failed reads,
// the shocks (shock.hpp, at --shock's threshold); and each new segment's
// periodogram from the vibration analysis (vibration.hpp), whose mean over
// the interval is its spectrum, the velocity and the dominant frequency
// being taken from it as the vibration analysis takes them from its window.
// A group whose acceleration read failed adds nothing to the acceleration's
// sums; one whose temperature read failed, nothing to the temperature's.
//
// An interval closes when a group of a later one arrives, when a period
// finds it GraceSeconds over, or when the input ends; its row goes into the
// hand-over's queue (a copy, no wait). When the queue is full (the disk
// stalls for minutes) the row is lost and counted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/corrected_attitude.hpp"
#include "view/server/analyses/shock.hpp"
#include "view/server/analyses/trend_row.hpp"
#include "view/server/analyses/vibration.hpp"
#include "view/server/files/trend_handover.hpp"

namespace view {

struct TrendLimits {
    static constexpr double DefaultInterval = 60;  // s
    static constexpr double MinInterval = 10;      // s
    static constexpr double MaxInterval = 3600;    // s
    static constexpr double GraceSeconds = 2;   // an interval without groups closes this long after its end
    static constexpr double DefaultDays = 400;  // rows kept
    static constexpr double DefaultBaselineHours = 24;
};

// The sums of the open interval.
struct TrendSums {
    std::int64_t Start = -1;  // Unix seconds; -1: none open
    std::uint64_t Groups = 0;
    std::uint64_t FailedReads = 0;
    std::uint64_t Shocks = 0;
    std::uint64_t Temps = 0;
    double TempSum = 0;
    double TempMin = 0;
    double TempMax = 0;
    std::uint64_t Accels = 0;
    std::array<double, VibrationAxes> Shift{};  // the first reading
    std::array<double, VibrationAxes> Sum{};    // of the departures from Shift
    std::array<double, VibrationAxes> Squares{};
    std::array<double, VibrationAxes> Min{};
    std::array<double, VibrationAxes> Max{};
    std::uint64_t Attitudes = 0;  // corrected attitudes summed, every AttitudeEvery groups
    double RollSin = 0;           // roll as a direction: its mean is right across ±180°
    double RollCos = 0;
    double PitchSum = 0;
    std::uint64_t Segments = 0;  // periodograms summed
    std::size_t Bins = 0;        // their bins
    double BinWidth = 0;         // Hz
};

struct Trends {
    Trends();

    std::int64_t Interval = 0;                          // s; 0: the trends are off
    TrendHandOver* Store = nullptr;                     // with --trends
    const Vibration* Spectra = nullptr;                 // the vibration analysis, whose segments are summed
    const CorrectedAttitude* Attitude = nullptr;        // fed before: its roll and pitch averaged
    static constexpr std::uint64_t AttitudeEvery = 10;  // groups: the attitude moves slowly beside the rate
    ShockDetector Shock;
    std::uint64_t SpectraSeen = 0;
    TrendSums Open;
    // The periodograms' sums, VibrationAxes x VibrationLimits::MaxBins.
    std::unique_ptr<std::array<double, VibrationAxes * VibrationLimits::MaxBins>> PsdSums;
    std::optional<TrendRow> Last;  // the newest interval closed
    std::uint64_t Handed = 0;      // rows handed over since the last period
    std::uint64_t Lost = 0;        // rows the queue had no room for
};

// The figures of the sums as a row (Time the interval's start), and its
// spectrum on the grid when spectrum is given.
TrendRow RowOf(const Trends& t, TrendSpectrum* spectrum = nullptr);

// The row's roll_corrected and pitch_corrected: the corrected attitude's
// mean over the interval, in radians (roll's as a direction); NULL (NaN)
// where it was not known.
void FillCorrectedAttitude(TrendRow& row, const Trends& t);

void Take(Trends& t, const Group& g, const Arrival& at);
void EveryPeriod(Trends& t, const PeriodState& p);
void Finish(Trends& t);
// The store's figures: rows written, rows lost, whether writing fails; with --trends.
void WriteMetrics(MetricsWriter& w, const Trends& t, const Moment& m);
// "trends":{"interval":..,"rows":..,"failing":..}, with --trends.
void WriteFields(JsonWriter& w, const Trends& t, const Moment& m);

}  // namespace view
