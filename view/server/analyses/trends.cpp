/*
 * Sums the readings of one open interval at a time and turns them into a row of trend figures when
 * it closes. Take finds the interval a group belongs to, closes the open one if it differs, and
 * adds the group, any new periodogram and now and then the attitude to the sums in Trends::Open.
 * Closing builds the row in a slot of the store's queue, and EveryPeriod closes overdue intervals
 * and wakes the store. The vibration analysis and the corrected attitude must be fed before Take,
 * which reads their newest results. An Interval of 0 turns Take and EveryPeriod off.
 */
#include "view/server/analyses/trends.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace view {

namespace {

using L = VibrationLimits;

constexpr Family RowsFamily{"mpu6050_trends_rows_total", Counter,
                            "Intervals written to the trend store (--trends)"};
constexpr Family LostFamily{"mpu6050_trends_lost_rows_total", Counter,
                            "Intervals the trend store could not write"};
constexpr Family FailingFamily{"mpu6050_trends_failing", Gauge, "1 while the trend store cannot be written"};

constexpr auto AccelBit = 1U << static_cast<unsigned>(SensorReading::Acceleration);
constexpr auto TempBit = 1U << static_cast<unsigned>(SensorReading::Temperature);

// Shock and SpectraSeen are left alone: a shock or a segment count carries on across the boundary
// between intervals.
void begin(Trends& t, std::int64_t start) {
    t.Open = TrendSums{.Start = start};
    t.PsdSums->fill(0);
}

// Closes the open interval: its row to the store (and its spectrum), and
// kept as the newest.
void close(Trends& t) {
    // Makes a second close harmless, as when Finish follows a period that has already closed the
    // interval.
    if (t.Open.Start < 0) {
        return;
    }
    if (t.Open.Groups > 0) {
        TrendSlot* slot = t.Store != nullptr ? t.Store->Next() : nullptr;
        if (slot != nullptr) {
            slot->Row = RowOf(t, &slot->Spectrum);
            // Copied before Push, after which the slot is the store's thread's to read.
            t.Last = slot->Row;
            t.Store->Push();
            ++t.Handed;
        } else {
            // Without a slot the row is still worked out, without its spectrum, so that Last stays
            // current.
            t.Last = RowOf(t);
            ++t.Lost;
        }
    }
    t.Open.Start = -1;
}

void addSegment(Trends& t) {
    const double df = t.Spectra->SegmentBinWidth();
    const std::size_t bins = t.Spectra->SegmentPsd(0).size();
    // Written as !(df > 0) so that NaN, the width before the first segment, is refused too.
    if (bins == 0 || !(df > 0)) {
        return;
    }
    if (bins != t.Open.Bins) {  // the segments' length changed: the interval's spectrum starts again
        t.PsdSums->fill(0);
        t.Open.Segments = 0;
        t.Open.Bins = bins;
    }
    t.Open.BinWidth = df;
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        const std::span<const float> p = t.Spectra->SegmentPsd(a);
        // The axes lie MaxBins apart however many bins are in use, as RowOf expects.
        double* sum = t.PsdSums->data() + a * L::MaxBins;
        for (std::size_t k = 0; k < bins; ++k) {
            sum[k] += p[k];
        }
    }
    ++t.Open.Segments;
}

}  // namespace

// Allocated once here and value-initialised to zeros; begin only clears it, so Take need not
// allocate.
Trends::Trends() : PsdSums(std::make_unique<std::array<double, VibrationAxes * L::MaxBins>>()) {}

TrendRow RowOf(const Trends& t, TrendSpectrum* spectrum) {
    const TrendSums& s = t.Open;
    TrendRow row;
    row.Time = s.Start;
    row[TrendIndex("groups")] = static_cast<double>(s.Groups);
    row[TrendIndex("failed_reads")] = static_cast<double>(s.FailedReads);
    row[TrendIndex("shocks")] = static_cast<double>(s.Shocks);
    if (s.Temps > 0) {
        row[TrendIndex("temp_mean")] = s.TempSum / static_cast<double>(s.Temps);
        row[TrendIndex("temp_min")] = s.TempMin;
        row[TrendIndex("temp_max")] = s.TempMax;
    }
    if (s.Accels > 0) {
        const auto n = static_cast<double>(s.Accels);
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            const double d = s.Sum[a] / n;
            const double mean = s.Shift[a] + d;
            // Variance about the mean from sums about Shift: readings 10 and 12 give Shift 10, Sum
            // 2, Squares 4, so d is 1, the mean 11 and the RMS sqrt(4 / 2 - 1) = 1. Rounding can
            // take a steady signal's variance just below 0, where the root would be NaN.
            row[TrendRms + a] = std::sqrt(std::max(s.Squares[a] / n - d * d, 0.0));
            row[TrendPeak + a] = std::max(s.Max[a] - mean, mean - s.Min[a]);
        }
    }
    if (spectrum != nullptr) {
        // Cleared first, so that an interval without segments leaves no earlier count in the slot.
        spectrum->Bins = 0;
    }
    if (s.Segments > 0) {
        const double df = s.BinWidth;
        // A segment of n samples has n / 2 + 1 bins, so n is 2 * (Bins - 1): 513 bins of 1 Hz mean
        // 1024 Hz.
        const double rate = df * 2 * static_cast<double>(s.Bins - 1);
        row[TrendIndex("rate")] = rate;
        std::array<float, L::MaxBins> psd{};
        // Grid points from 0 Hz up to half the rate; the 1 added is the point at 0 Hz.
        const std::size_t grid =
            std::min(TrendSpectrum::GridBins,
                     static_cast<std::size_t>(std::floor(rate / 2 / TrendSpectrum::GridHz)) + 1);
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            const double* sum = t.PsdSums->data() + a * L::MaxBins;
            for (std::size_t k = 0; k < s.Bins; ++k) {
                psd[k] = static_cast<float>(sum[k] / static_cast<double>(s.Segments));
            }
            const std::span<const float> p(psd.data(), s.Bins);
            // The square of the velocity is linear in the density, so the mean density gives the
            // root mean square of the segments' velocities, not their plain mean.
            row[TrendVelocity + a] = VelocityOf(p, df, L::BandHighOfRate * rate);
            row[TrendDominant + a] = DominantOf(p, df, L::BandHighOfRate * rate);
            if (spectrum == nullptr) {
                continue;
            }
            // The density between the two bins either side of each grid point.
            for (std::size_t g = 0; g < grid; ++g) {
                const double x = static_cast<double>(g) * TrendSpectrum::GridHz / df;
                const auto k = std::min(static_cast<std::size_t>(x), s.Bins - 1);
                const double f = x - static_cast<double>(k);
                // At x = 2.25 the result is three quarters of bin 2 and a quarter of bin 3. At the
                // last bin, next is that bin itself, so the weights add up to its own value.
                const double next = k + 1 < s.Bins ? p[k + 1] : p[k];
                spectrum->Psd[a][g] = static_cast<float>(p[k] * (1 - f) + next * f);
            }
        }
        if (spectrum != nullptr) {
            spectrum->Bins = grid;
        }
    }
    FillCorrectedAttitude(row, t);
    return row;
}

void FillCorrectedAttitude(TrendRow& row, const Trends& t) {
    const TrendSums& s = t.Open;
    if (s.Attitudes == 0) {
        row[TrendIndex("roll_corrected")] = TrendRow::None;
        row[TrendIndex("pitch_corrected")] = TrendRow::None;
        return;
    }
    // The sums need no division, since atan2 depends only on their ratio and signs: 179° and -179°
    // give a direction at 180°, where a plain mean would give 0.
    row[TrendIndex("roll_corrected")] = std::atan2(s.RollSin, s.RollCos);
    row[TrendIndex("pitch_corrected")] = s.PitchSum / static_cast<double>(s.Attitudes);
}

void Take(Trends& t, const Group& g, const Arrival& at) {
    if (t.Interval == 0) {
        return;
    }
    // With an interval of 60, a group at 125.4 belongs to the one starting at 120.
    const auto start =
        static_cast<std::int64_t>(std::floor(at.Unix / static_cast<double>(t.Interval))) * t.Interval;
    // Any other start closes the interval, an earlier one too, as after the clock is set back.
    if (t.Open.Start >= 0 && start != t.Open.Start) {
        close(t);
    }
    if (t.Open.Start < 0) {
        begin(t, start);
    }
    TrendSums& s = t.Open;
    ++s.Groups;
    // Groups is already counted, so groups 1, 11, 21 are sampled and even a short interval tries
    // one.
    if (t.Attitude != nullptr && s.Groups % Trends::AttitudeEvery == 1) {
        const filter::Euler e = AnglesOf(*t.Attitude);
        if (std::isfinite(e.Roll) && std::isfinite(e.Pitch)) {
            s.RollSin += std::sin(e.Roll);
            s.RollCos += std::cos(e.Roll);
            s.PitchSum += e.Pitch;
            ++s.Attitudes;
        }
    }
    // One bit for each failed reading, so a single group can add several.
    s.FailedReads += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(at.Failed)));
    if ((at.Failed & TempBit) == 0 && std::isfinite(g.Values[0])) {
        const double temp = g.Values[0];
        // The first temperature sets both extremes; the initial 0 would otherwise stand as the
        // minimum of a warm interval.
        s.TempMin = s.Temps == 0 ? temp : std::min(s.TempMin, temp);
        s.TempMax = s.Temps == 0 ? temp : std::max(s.TempMax, temp);
        s.TempSum += temp;
        ++s.Temps;
    }
    const std::array<double, 3> accel{g.Values[FirstAccel], g.Values[FirstAccel + 1],
                                      g.Values[FirstAccel + 2]};
    // All three axes must be finite, since one count, Accels, divides the sums of each.
    if ((at.Failed & AccelBit) == 0 &&
        std::ranges::all_of(accel, [](double v) { return std::isfinite(v); })) {
        if (s.Accels == 0) {
            s.Shift = accel;
            s.Min = accel;
            s.Max = accel;
        }
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            const double d = accel[a] - s.Shift[a];
            s.Sum[a] += d;
            s.Squares[a] += d * d;
            s.Min[a] = std::min(s.Min[a], accel[a]);
            s.Max[a] = std::max(s.Max[a], accel[a]);
        }
        ++s.Accels;
        if (t.Shock.Add(accel, at.Time).Began) {
            ++s.Shocks;
        }
    }
    // A segment counts in the interval where it is completed, even if its samples began in the one
    // before.
    if (t.Spectra != nullptr && t.Spectra->Spectra() != t.SpectraSeen) {
        t.SpectraSeen = t.Spectra->Spectra();
        addSegment(t);
    }
}

void EveryPeriod(Trends& t, const PeriodState& p) {
    if (t.Interval == 0) {
        return;
    }
    const double unix = p.Now + p.ToUnix;
    // With a start of 120, an interval of 60 and a grace of 2 s, an interval without further
    // groups closes from 182 on.
    if (p.Ended || (t.Open.Start >= 0 &&
                    unix >= static_cast<double>(t.Open.Start + t.Interval) + TrendLimits::GraceSeconds)) {
        close(t);
    }
    // One wake a period serves all the rows closed since the last, including those closed in Take.
    if (t.Handed > 0 && t.Store != nullptr) {
        t.Store->Wake();
    }
    t.Handed = 0;
}

void Finish(Trends& t) { close(t); }

void WriteMetrics(MetricsWriter& w, const Trends& t, const Moment& /*m*/) {
    if (t.Store == nullptr) {
        return;
    }
    const TrendFigures& f = t.Store->Figures;
    Single(w, RowsFamily, static_cast<double>(f.Rows.load(std::memory_order_relaxed)));
    // Adds the rows the queue had no room for, counted here, to those the store itself lost.
    // Relaxed loads do, as each figure is read on its own.
    Single(w, LostFamily, static_cast<double>(f.Lost.load(std::memory_order_relaxed) + t.Lost));
    Single(w, FailingFamily, f.Failing.load(std::memory_order_relaxed) ? 1.0 : 0.0);
}

// Without a store not even the key is written, so its absence tells a reader that the trends are
// not stored.
void WriteFields(JsonWriter& w, const Trends& t, const Moment& /*m*/) {
    if (t.Store == nullptr) {
        return;
    }
    Key(w, "trends");
    w.Out += '{';
    Key(w, "interval");
    Num(w, static_cast<double>(t.Interval));
    Key(w, "rows");
    Num(w, static_cast<double>(t.Store->Figures.Rows.load(std::memory_order_relaxed)));
    Key(w, "failing");
    Truth(w, t.Store->Figures.Failing.load(std::memory_order_relaxed));
    w.Out += '}';
}

}  // namespace view
