// Vibration: the acceleration of each axis at full rate, analysed over the
// last 10 s (the window of /metrics' `_window_` families).
//
// The groups carry no timestamp, so the samples are taken as evenly spaced
// at the group rate measured from their arrival (a straight line fitted to
// the count of groups against their arrival times over the window). A read
// that failed (the monitor printed zeros) keeps its place in time: it is
// filled by a straight line between the readings either side of it, held at
// the last reading if the failures go on for long, so it neither steps to
// zero nor shifts every later sample.
//
// Welch's method: segments of N samples (N the power of two nearest the
// rate: bins of about 1 Hz, between 0.7 and 1.4 Hz), overlapping by half,
// each with its mean removed and a Hann window applied; their one-sided
// periodograms in (m/s²)²/Hz, scaled so that the PSD's integral over
// frequency is the variance, averaged over the segments of the window. A
// segment is analysed once, when its last sample is known: three real FFTs
// (kissfft) every N/2 groups, about twice a second, and nothing else on the
// way of a group but a few stores. Every buffer is made by the constructor:
// nothing is allocated afterwards.
//
// From the segments, per axis: the RMS about the mean, the largest
// deviation from the mean (the peak), their ratio (the crest factor), the
// dominant frequency (the largest bin from 2 bins up, placed between bins by
// the ratio of its neighbours, exact for a Hann-windowed sine) and the RMS
// velocity in the band from 10 Hz to 0.4 times the rate (the PSD divided by
// (2πf)² and summed over the band). The machine-vibration standards use 10
// to 1,000 Hz; the sensor, read at most about 1,000 times a second, cannot
// see above half its rate, so this band is narrower and says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "view/server/analyses/analysis.hpp"
#include "view/server/analyses/waterfall.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"

namespace view {

inline constexpr std::size_t VibrationAxes = 3;  // acceleration x, y, z

// The analysis' settings, in one place.
struct VibrationLimits {
    static constexpr double Window = 10;             // s of segments averaged
    static constexpr double BandLow = 10;            // Hz: the velocity band's lower end
    static constexpr double BandHighOfRate = 0.4;    // the band's upper end, a fraction of the rate
    static constexpr double StaleAfter = 2;          // s without a new segment: no figures
    static constexpr double MinRateSpan = 1;         // s of arrivals before the rate is taken
    static constexpr std::size_t MinSegment = 64;    // samples
    static constexpr std::size_t MaxSegment = 2048;  // samples: bins of 1.4 Hz up to 2,900 groups a second
    static constexpr std::size_t MaxBins = MaxSegment / 2 + 1;
    static constexpr std::size_t Segments = 32;      // kept: 10 s at the shortest hop (0.35 s)
    static constexpr std::size_t LowestPeakBin = 2;  // the dominant frequency is searched from here ...
    static constexpr double PeakOverFloor = 10;   // ... and is one where it is 10 dB over the band's median
    static constexpr std::size_t MaxFilled = 64;  // failed reads in a row filled by a line; then held
    static constexpr std::size_t SamplesPerMark = 32;  // groups between two notes of the arrival time
    static constexpr std::size_t Marks = 1024;         // notes kept: 10 s up to 3,200 groups a second
    static constexpr std::size_t MarksPerFit = 8;      // the rate is fitted again every so many notes
};

// One axis' figures over the window; NaN where there is not enough data.
struct AxisFigures {
    static constexpr double None = std::numeric_limits<double>::quiet_NaN();
    double Rms = None;       // m/s², about the mean
    double Peak = None;      // m/s², the largest deviation from the mean
    double Crest = None;     // Peak / Rms
    double Dominant = None;  // Hz, the largest peak in [BandLow, BandHigh]; None where none stands out
    double Velocity = None;  // m/s, RMS in [BandLow, BandHigh]
};

struct VibrationSummary {
    double Rate = AxisFigures::None;      // groups a second the analysis used; NaN before it is known
    double BinWidth = AxisFigures::None;  // Hz
    double BandHigh = AxisFigures::None;  // Hz: the velocity band's upper end
    std::size_t Bins = 0;                 // PSD bins from 0 Hz, BinWidth apart; 0 when there are no figures
    double Made = AxisFigures::None;      // Unix seconds: the arrival of the newest segment's last group
    std::array<AxisFigures, VibrationAxes> Axes{};
};

class Vibration {
public:
    Vibration();
    Vibration(const Vibration&) = delete;
    Vibration& operator=(const Vibration&) = delete;
    Vibration(Vibration&&) noexcept;
    Vibration& operator=(Vibration&&) noexcept;
    ~Vibration();

    // A group, with its arrival and the reads that failed in it.
    void Add(const Group& g, const Arrival& at);

    // The figures at monotonic time now: NaN (and no bins) when no segment
    // was analysed for StaleAfter seconds.
    [[nodiscard]] VibrationSummary At(double now) const;

    // The PSD of an axis, (m/s²)²/Hz, Bins values (valid when At(now) says
    // there are bins).
    [[nodiscard]] std::span<const float> Psd(std::size_t axis) const;

    // The newest segment's periodogram of an axis, (m/s²)²/Hz from 0 Hz
    // SegmentBinWidth() apart: what one new spectrum added (empty before
    // the first). Averaged over a longer time, they are its Welch spectrum.
    [[nodiscard]] std::span<const float> SegmentPsd(std::size_t axis) const;
    [[nodiscard]] double SegmentBinWidth() const;

    // Counts the spectra made: a new value, a new spectrum.
    [[nodiscard]] std::uint64_t Spectra() const noexcept { return spectra; }

    // The waterfall's rows, one a spectrum made.
    [[nodiscard]] const Waterfall& Rows() const;

private:
    class State;
    std::unique_ptr<State> s;
    std::uint64_t spectra = 0;
};

// From a PSD of bins df apart from 0 Hz: the dominant frequency (the largest
// bin of the band from BandLow to high Hz, placed between bins; NaN where it
// does not stand PeakOverFloor above the band's median), and the RMS
// velocity over the same band.
[[nodiscard]] double DominantOf(std::span<const float> psd, double df, double high);
[[nodiscard]] double VelocityOf(std::span<const float> psd, double df, double high);

// The analysis (analysis.hpp), its outputs in vibration_outputs.cpp.
inline void Take(Vibration& v, const Group& g, const Arrival& at) { v.Add(g, at); }
// Per axis the figures of the last Window seconds, and the group rate they
// were computed at; NaN where there is not enough data.
void WriteMetrics(MetricsWriter& w, const Vibration& v, const Moment& m);
// "vibration":{"sample_rate":..,"band_hz":[lo,hi],"x":{"rms":..,"peak":..,
// "crest_factor":..,"dominant_frequency":..,"velocity_rms":..},"y":..,"z":..}
// in m/s², Hz and m/s; null where the analysis has too little data.
void WriteState(JsonWriter& w, const Vibration& v, const Moment& m);
// A new spectrum (about twice a second) as the stream's "spectrum" message
// (power_density.hpp), a client's first preceded by the waterfall's rows
// (waterfall.hpp); seen counts the spectra a client was sent.
bool WriteNews(std::string& out, std::uint64_t& seen, const Vibration& v, const Moment& m, bool first);
std::span<const Entity> EntitiesOf(const Vibration& /*unused*/);
// The same from figures already taken.
void WriteFigures(MetricsWriter& w, const VibrationSummary& sum);
void WriteFigures(JsonWriter& w, const VibrationSummary& sum);

}  // namespace view
