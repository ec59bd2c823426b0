#include "view/server/analyses/vibration.hpp"

#include "view/server/analyses/power_density.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double Gravity = 9.807;
constexpr double ReadPeriod = 0.030;  // the view reads its input every 30 ms
constexpr auto AccelFailed = static_cast<view::FailureMask>(1U << 1U);

struct Sine {
    std::size_t Axis;
    double Hz;
    double Amplitude;  // m/s²
};

struct Signal {
    double Rate;              // groups a second
    std::vector<Sine> Sines;  // on top of gravity on z and white noise
    double Noise = 0.02;      // m/s² rms on each axis
    double FailedShare = 0;   // of the groups, their acceleration read failed
    double Seconds = 12;
};

// Feeds the signal as the monitor prints it (three decimals, zeros for a
// failed read) and as the view receives it: in batches, a read every 30 ms,
// each group stamped with the time of its read. Returns the time of the
// last read.
double feed(view::Vibration& v, const Signal& s) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, s.Noise);
    std::uniform_real_distribution<double> uniform(0, 1);
    const auto groups = static_cast<std::size_t>(s.Seconds * s.Rate);
    double at = 0;
    for (std::size_t i = 0; i < groups; ++i) {
        const double t = static_cast<double>(i) / s.Rate;
        at = std::ceil(t / ReadPeriod) * ReadPeriod;
        view::Group g;
        g.Tick = i + 1;
        std::array<double, 3> a{0, 0, Gravity};
        for (const Sine& sine : s.Sines) {
            a[sine.Axis] += sine.Amplitude * std::sin(2 * std::numbers::pi * sine.Hz * t);
        }
        const bool failed = uniform(random) < s.FailedShare;
        for (std::size_t k = 0; k < 3; ++k) {
            const double x = a[k] + noise(random);
            g.Values[1 + k] = failed ? 0 : std::round(x * 1000) / 1000;
        }
        v.Add(g, at, failed ? AccelFailed : view::FailureMask{0});
    }
    return at;
}

// The median PSD over [low, high) Hz, the bins within 5 of a peak left out:
// the broadband floor.
double floorOf(const view::Vibration& v, const view::VibrationSummary& sum, std::size_t axis, double low,
               double high, const std::vector<double>& peaks) {
    std::vector<float> bins;
    const auto psd = v.Psd(axis);
    for (std::size_t k = 0; k < psd.size(); ++k) {
        const double f = static_cast<double>(k) * sum.BinWidth;
        const bool nearPeak =
            std::ranges::any_of(peaks, [&](double p) { return std::fabs(f - p) < 5 * sum.BinWidth; });
        if (f >= low && f < high && !nearPeak) {
            bins.push_back(psd[k]);
        }
    }
    std::ranges::nth_element(bins, bins.begin() + static_cast<std::ptrdiff_t>(bins.size() / 2));
    return bins[bins.size() / 2];
}

// A sine's figures on its axis: the peak where it is, the RMS, peak and
// velocity of a sine with the noise added, at both group rates the bus
// allows and in both halves of the band.
struct SineCase {
    double Rate;
    Sine S;
};

class SineFigures : public testing::TestWithParam<SineCase> {};

TEST_P(SineFigures, AreThoseOfTheSine) {
    const auto& [rate, sine] = GetParam();
    const Signal signal{.Rate = rate, .Sines = {sine}};
    view::Vibration v;
    const double now = feed(v, signal);
    const view::VibrationSummary sum = v.At(now);
    ASSERT_GT(sum.Bins, 0U);
    EXPECT_NEAR(sum.Rate, rate, rate * 0.002);
    EXPECT_GT(sum.BinWidth, 0.7);
    EXPECT_LT(sum.BinWidth, 1.4);
    EXPECT_NEAR(sum.BandHigh, 0.4 * rate, rate * 0.002);

    const view::AxisFigures& f = sum.Axes[sine.Axis];
    const double rms = std::sqrt(sine.Amplitude * sine.Amplitude / 2 + signal.Noise * signal.Noise);
    EXPECT_NEAR(f.Dominant, sine.Hz, 0.5);
    EXPECT_NEAR(f.Rms, rms, 0.03 * rms);
    // A sine's peak is √2 its RMS; the noise adds a few of its σ.
    EXPECT_GT(f.Peak, sine.Amplitude);
    EXPECT_LT(f.Peak, sine.Amplitude + 6 * signal.Noise);
    EXPECT_NEAR(f.Crest, f.Peak / f.Rms, 1e-9);
    // The velocity of the sine, and of the white noise over the band from
    // 10 Hz to 0.4 times the rate: its density σ² / (rate / 2) divided by
    // (2πf)², integrated.
    const double w = 2 * std::numbers::pi * sine.Hz;
    const double noise = signal.Noise * signal.Noise / (rate / 2) /
                         (4 * std::numbers::pi * std::numbers::pi) * (1 / 10.0 - 1 / (0.4 * rate));
    const double velocity = std::hypot(sine.Amplitude / w / std::sqrt(2.0), std::sqrt(noise));
    EXPECT_NEAR(f.Velocity, velocity, 0.1 * velocity);

    // The PSD's integral is the variance.
    double integral = 0;
    for (const float p : v.Psd(sine.Axis)) {
        integral += p * sum.BinWidth;
    }
    EXPECT_NEAR(integral, rms * rms, 0.05 * rms * rms);

    // The other axes have the noise only: their RMS is its σ.
    for (std::size_t a = 0; a < 3; ++a) {
        if (a != sine.Axis) {
            EXPECT_NEAR(sum.Axes[a].Rms, signal.Noise, 0.03 * signal.Noise) << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vibration, SineFigures,
                         testing::Values(SineCase{600, {2, 50, 0.5}}, SineCase{1000, {2, 50, 0.5}},
                                         SineCase{600, {0, 123.4, 0.2}}, SineCase{1000, {0, 123.4, 0.2}},
                                         SineCase{600, {1, 17.3, 1.0}}, SineCase{1000, {1, 347.6, 0.3}},
                                         SineCase{600, {2, 231.7, 0.3}}, SineCase{1000, {2, 13, 2.0}}));

// A few per cent of failed reads (zeros on the acceleration line) keep their
// place in time: the peak stays where it is, the broadband floor where the
// clean signal has it, and the figures with it. The zeros themselves would
// raise the floor by orders of magnitude, a read dropped from the sequence
// would move the peak.
struct FailureCase {
    double Rate;
    double Share;
};

class FailedReads : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedReads, NeitherRaiseTheFloorNorShiftThePeak) {
    const auto& [rate, share] = GetParam();
    const Signal clean{.Rate = rate, .Sines = {{2, 50, 0.5}, {0, 87.5, 0.2}}};
    Signal failing = clean;
    failing.FailedShare = share;

    view::Vibration a;
    view::Vibration b;
    const view::VibrationSummary ref = a.At(feed(a, clean));
    const view::VibrationSummary got = b.At(feed(b, failing));
    ASSERT_GT(got.Bins, 0U);
    for (const auto& [axis, hz] : {std::pair{std::size_t{2}, 50.0}, std::pair{std::size_t{0}, 87.5}}) {
        EXPECT_NEAR(got.Axes[axis].Dominant, ref.Axes[axis].Dominant, 0.05) << axis;
        EXPECT_NEAR(got.Axes[axis].Dominant, hz, 0.5) << axis;
        EXPECT_NEAR(got.Axes[axis].Rms, ref.Axes[axis].Rms, 0.03 * ref.Axes[axis].Rms) << axis;
        EXPECT_NEAR(got.Axes[axis].Velocity, ref.Axes[axis].Velocity, 0.03 * ref.Axes[axis].Velocity) << axis;
        EXPECT_LT(got.Axes[axis].Peak, ref.Axes[axis].Peak * 1.1) << axis;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double low = 10;
        const double high = 0.45 * rate;
        const double before = floorOf(a, ref, axis, low, high, {50, 87.5});
        const double after = floorOf(b, got, axis, low, high, {50, 87.5});
        EXPECT_LT(after, before * 1.25) << axis;
        EXPECT_GT(after, before * 0.6) << axis;  // a filled read is not quieter than a reading
    }
}

INSTANTIATE_TEST_SUITE_P(Vibration, FailedReads,
                         testing::Values(FailureCase{600, 0.02}, FailureCase{1000, 0.02},
                                         FailureCase{600, 0.05}, FailureCase{1000, 0.05}));

// Of two sines the larger is the dominant frequency, each axis on its own.
TEST(Vibration, TheLargerOfTwoSinesDominates) {
    view::Vibration v;
    const double now =
        feed(v, {.Rate = 800, .Sines = {{0, 30, 0.1}, {0, 140, 0.4}, {1, 60, 0.5}, {1, 210, 0.1}}});
    const view::VibrationSummary sum = v.At(now);
    EXPECT_NEAR(sum.Axes[0].Dominant, 140, 0.5);
    EXPECT_NEAR(sum.Axes[1].Dominant, 60, 0.5);
}

// A machine's dominant frequency is in the band its velocity is measured
// in, and only where a peak stands above the floor: a slow wobble larger
// than the machine's hum does not win, and noise alone has none.
TEST(Vibration, TheDominantFrequencyIsAPeakOfTheBand) {
    struct Case {
        const char* Name;
        std::vector<Sine> Sines;
        double Dominant;  // on x; NaN: none
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c :
         {Case{"a wobble of 1.5 Hz beside a hum of 120 Hz", {{0, 1.5, 2.0}, {0, 120, 0.05}}, 120},
          Case{"a wobble of 5 Hz alone", {{0, 5, 1.0}}, none}, Case{"noise alone", {}, none}}) {
        view::Vibration v;
        const double now = feed(v, {.Rate = 1000, .Sines = c.Sines});
        const double got = v.At(now).Axes[0].Dominant;
        if (std::isnan(c.Dominant)) {
            EXPECT_TRUE(std::isnan(got)) << c.Name << ": " << got;
        } else {
            EXPECT_NEAR(got, c.Dominant, 0.5) << c.Name;
        }
    }
}

// Before a second of groups, and once they stop for a while, there are no
// figures: NaN, and no bins.
TEST(Vibration, NoFiguresWithoutData) {
    view::Vibration v;
    const auto none = [](const view::VibrationSummary& s) {
        return s.Bins == 0 && std::isnan(s.Rate) && std::isnan(s.Axes[0].Rms) &&
               std::isnan(s.Axes[2].Dominant) && std::isnan(s.Axes[1].Velocity) &&
               std::isnan(s.Axes[1].Crest);
    };
    EXPECT_TRUE(none(v.At(0)));
    const double half = feed(v, {.Rate = 1000, .Sines = {{2, 50, 0.5}}, .Seconds = 0.5});
    EXPECT_TRUE(none(v.At(half)));
    EXPECT_EQ(v.Spectra(), 0U);

    view::Vibration w;
    const double end = feed(w, {.Rate = 1000, .Sines = {{2, 50, 0.5}}, .Seconds = 3});
    EXPECT_FALSE(none(w.At(end)));
    EXPECT_GT(w.Spectra(), 0U);
    EXPECT_TRUE(none(w.At(end + 10)));
}

// A still sensor's axis (the monitor printing the same value) has no
// vibration: RMS and peak 0, the crest factor and the dominant frequency
// undefined.
TEST(Vibration, AStillAxisHasNoVibration) {
    view::Vibration v;
    const double now = feed(v, {.Rate = 1000, .Sines = {}, .Noise = 0});
    const view::VibrationSummary sum = v.At(now);
    ASSERT_GT(sum.Bins, 0U);
    EXPECT_EQ(sum.Axes[2].Rms, 0);
    EXPECT_EQ(sum.Axes[2].Peak, 0);
    EXPECT_TRUE(std::isnan(sum.Axes[2].Crest));
    EXPECT_TRUE(std::isnan(sum.Axes[2].Dominant));
    EXPECT_EQ(sum.Axes[2].Velocity, 0);
}

// /spectrum.csv and the live stream's spectrum event: nothing but the header
// before there is a spectrum; then a row (a value) a bin, the frequencies a
// bin apart, the largest density where the sine is.
TEST(Vibration, SpectrumAsCsvAndAsEvent) {
    view::Vibration v;
    std::string csv;
    std::string event;
    view::AppendSpectrumCsv(csv, v, 0);
    view::AppendSpectrumMessage(event, v, 0);
    EXPECT_EQ(csv, "frequency_hz,psd_x,psd_y,psd_z\n");
    EXPECT_EQ(event, "");

    const double now = feed(v, {.Rate = 1000, .Sines = {{1, 50, 0.5}}});
    const view::VibrationSummary sum = v.At(now);
    csv.clear();
    view::AppendSpectrumCsv(csv, v, now);
    std::vector<std::array<double, 4>> rows;
    for (std::size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
        std::array<double, 4> row{};
        ASSERT_EQ(std::sscanf(csv.c_str() + at, "%lf,%lf,%lf,%lf", &row[0], &row[1], &row[2], &row[3]), 4);
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), sum.Bins);
    EXPECT_NEAR(rows[1][0] - rows[0][0], sum.BinWidth, 0.001);
    const auto top = std::ranges::max_element(rows, {}, [](const auto& r) { return r[2]; });
    EXPECT_NEAR((*top)[0], 50, sum.BinWidth);
    EXPECT_FLOAT_EQ(static_cast<float>((*top)[2]), v.Psd(1)[static_cast<std::size_t>(top - rows.begin())]);

    view::AppendSpectrumMessage(event, v, now);
    ASSERT_TRUE(event.starts_with("event: spectrum\ndata: {\"rate\":"));
    EXPECT_TRUE(event.ends_with("]]}\n\n"));
    EXPECT_NE(event.find("\"band\":[10,"), std::string::npos);
    // Three arrays of Bins values: commas between them.
    const std::string psd = event.substr(event.find("\"psd\":"));
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(psd, ',')), 3 * (sum.Bins - 1) + 2);
    // Each a density in hundredths of a decade, clamped to +-1200 (the axes
    // without a sine are all -1200).
    const char* p = psd.c_str() + std::string_view("\"psd\":[").size();
    for (std::size_t a = 0; a < view::VibrationAxes; ++a) {
        p = std::strchr(p, '[') + 1;
        const auto density = v.Psd(a);
        for (std::size_t k = 0; k < density.size(); ++k) {
            const double want =
                density[k] > 0 ? std::round(100 * std::log10(static_cast<double>(density[k]))) : -1200;
            char* end = nullptr;
            ASSERT_EQ(std::strtol(p, &end, 10), static_cast<long>(std::clamp(want, -1200.0, 1200.0)))
                << "axis " << a << " bin " << k;
            p = end + 1;  // past the comma or the bracket
        }
    }
    EXPECT_LT(event.size(), 10000U);  // small enough for twice a second
}

}  // namespace
