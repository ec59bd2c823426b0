#include "view/server/analyses/vibration.hpp"
#include "view/server/analyses/psd_level.hpp"

#include "view/server/analyses/power_density.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double Gravity = 9.807;
constexpr double ReadPeriod = 0.030;  // the view reads its input every 30 ms
constexpr double UnixStart = 1.7e9;   // Unix seconds at monotonic 0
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
    double From = 0;  // s: the time of its first group (one signal following another)
};

// Feeds the signal as the monitor prints it (three decimals, zeros for a
// failed read) and as the view receives it: in batches, a read every 30 ms,
// each group stamped with the time of its read. Calls made(unix) after each
// group that made a spectrum. Returns the time of the last read.
double feed(view::Vibration& v, const Signal& s, const std::function<void(double)>& made = {}) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, s.Noise);
    std::uniform_real_distribution<double> uniform(0, 1);
    const auto groups = static_cast<std::size_t>(s.Seconds * s.Rate);
    double at = 0;
    for (std::size_t i = 0; i < groups; ++i) {
        const double t = s.From + static_cast<double>(i) / s.Rate;
        at = std::ceil(t / ReadPeriod) * ReadPeriod;
        view::Group g;
        g.Tick = static_cast<std::uint64_t>(std::llround(s.From * s.Rate)) + i + 1;
        std::array<double, 3> a{0, 0, Gravity};
        for (const Sine& sine : s.Sines) {
            a[sine.Axis] += sine.Amplitude * std::sin(2 * std::numbers::pi * sine.Hz * t);
        }
        const bool failed = uniform(random) < s.FailedShare;
        for (std::size_t k = 0; k < 3; ++k) {
            const double x = a[k] + noise(random);
            g.Values[1 + k] = failed ? 0 : std::round(x * 1000) / 1000;
        }
        const std::uint64_t spectra = v.Spectra();
        v.Add(g, {.Time = at, .Unix = UnixStart + at, .Failed = failed ? AccelFailed : view::FailureMask{0}});
        if (made && v.Spectra() != spectra) {
            made(UnixStart + at);
        }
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
    ASSERT_TRUE(event.starts_with("event: spectrum\ndata: {\"t\":1700000011.") &&
                event.find(",\"rate\":") < 50)
        << event.substr(0, 50);
    EXPECT_TRUE(event.ends_with("]]}\n\n"));
    EXPECT_NE(event.find("\"band\":[10,"), std::string::npos);
    // Three arrays of Bins values: commas between them.
    const std::string psd = event.substr(event.find("\"psd\":"));
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(psd, ',')), 3 * (sum.Bins - 1) + 2);
    // Each the level of its bin's density, in decimal.
    const char* p = psd.c_str() + std::string_view("\"psd\":[").size();
    for (std::size_t a = 0; a < view::VibrationAxes; ++a) {
        p = std::strchr(p, '[') + 1;
        const auto density = v.Psd(a);
        for (std::size_t k = 0; k < density.size(); ++k) {
            char* end = nullptr;
            ASSERT_EQ(std::strtol(p, &end, 10), view::PsdLevel(density[k])) << "axis " << a << " bin " << k;
            p = end + 1;  // past the comma or the bracket
        }
    }
    EXPECT_LT(event.size(), 10000U);  // small enough for twice a second
}

// The waterfall's event of a client's first message: its head, times and
// rows.
struct WaterfallEvent {
    double BinWidth = 0;
    std::size_t Bins = 0;
    std::size_t Step = 0;
    std::vector<double> Times;
    std::vector<std::vector<int>> Rows;
};

WaterfallEvent parseWaterfall(const std::string& out) {
    WaterfallEvent e;
    const std::size_t at = out.find("event: waterfall\ndata: ");
    if (at == std::string::npos) {
        return e;
    }
    const char* p = out.c_str() + at;
    int used = 0;
    if (std::sscanf(p, "event: waterfall\ndata: {\"df\":%lf,\"bins\":%zu,\"step\":%zu,\"times\":[%n",
                    &e.BinWidth, &e.Bins, &e.Step, &used) != 3) {
        return e;
    }
    p += used;
    while (*p != ']') {
        char* end = nullptr;
        e.Times.push_back(std::strtod(p, &end));
        p = *end == ',' ? end + 1 : end;
    }
    EXPECT_EQ(std::string(p, 10), "],\"rows\":[");
    p += 10;
    while (*p == '[') {
        ++p;
        std::vector<int>& row = e.Rows.emplace_back();
        while (*p != ']') {
            char* end = nullptr;
            row.push_back(static_cast<int>(std::strtol(p, &end, 10)));
            p = *end == ',' ? end + 1 : end;
        }
        p += *(p + 1) == ',' ? 2 : 1;
    }
    EXPECT_EQ(std::string(p, 4), "]}\n\n");
    return e;
}

// The row of the spectrum just made, as the page draws it: per column of two
// bins (a spectrum of 513 bins) the larger of their three axes' sums, in
// hundredths of a decade.
std::vector<int> waterfallRow(const view::Vibration& v) {
    std::vector<int> row;
    const std::size_t bins = v.Psd(0).size();
    for (std::size_t k = 0; k < bins; k += 2) {
        double top = 0;
        for (std::size_t j = k; j < std::min(bins, k + 2); ++j) {
            top = std::max(top, static_cast<double>(v.Psd(0)[j]) + v.Psd(1)[j] + v.Psd(2)[j]);
        }
        row.push_back(top > 0 ? static_cast<int>(std::lround(100 * std::log10(top))) : view::LowestPsdLevel);
    }
    return row;
}

// A client's first message begins with the waterfall's rows of the spectra
// made so far, the last 120 (a minute) oldest first, each with its time, then
// the latest spectrum; none before the first spectrum, still there once the
// groups stopped, and no later message has them. The signal steps from 20 to 260 Hz every 10 s, so the rows'
// brightest columns climb, oldest first.
TEST(Vibration, AClientsFirstMessageCarriesTheWaterfall) {
    view::Vibration v;
    const view::Status input{};
    const auto firstMessage = [&](double now) {
        std::string out;
        std::uint64_t seen = 0;
        const bool sent = view::WriteNews(out, seen, v, {.Now = now, .Input = input, .Window = 0}, true);
        EXPECT_EQ(sent, !out.empty());
        return out;
    };
    EXPECT_EQ(firstMessage(0), "");
    double now = feed(v, {.Rate = 1000, .Sines = {{2, 20, 0.5}}, .Seconds = 0.5});
    EXPECT_EQ(firstMessage(now), "");

    std::vector<std::pair<double, std::vector<int>>> made;
    const auto note = [&](double unix) { made.emplace_back(unix, waterfallRow(v)); };
    for (int step = 0; step < 7; ++step) {
        const double hz = 20 + 40 * step;
        now =
            feed(v, {.Rate = 1000, .Sines = {{2, hz, 0.5}}, .Seconds = 10, .From = 0.5 + 10.0 * step}, note);
        const std::string out = firstMessage(now);
        const WaterfallEvent e = parseWaterfall(out);
        EXPECT_EQ(out.find("event: waterfall\n"), 0U) << "before the latest spectrum";
        // The latest spectrum is the newest row: its time, the row's.
        double spectrumTime = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + out.find("event: spectrum\n"),
                              "event: spectrum\ndata: {\"t\":%lf", &spectrumTime),
                  1);
        ASSERT_EQ(e.Bins, 513U);
        EXPECT_EQ(e.Step, 2U);
        EXPECT_NEAR(e.BinWidth, v.At(now).BinWidth, 1e-4);
        const std::size_t rows = std::min<std::size_t>(made.size(), 120);
        ASSERT_EQ(e.Rows.size(), rows) << "after " << 10 * (step + 1) << " s";
        ASSERT_EQ(e.Times.size(), rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const auto& [unix, row] = made[made.size() - rows + r];
            EXPECT_NEAR(e.Times[r], unix, 0.0005) << r;
            EXPECT_EQ(e.Rows[r], row) << r;
        }
        EXPECT_EQ(spectrumTime, e.Times.back());
    }
    EXPECT_GT(made.size(), 130U) << "70 s make more spectra than are kept";

    const WaterfallEvent e = parseWaterfall(firstMessage(now));
    const auto brightest = [](const std::vector<int>& row) {
        return static_cast<std::size_t>(std::ranges::max_element(row.begin() + 1, row.end()) - row.begin());
    };
    for (std::size_t r = 1; r < e.Rows.size(); ++r) {
        EXPECT_GE(brightest(e.Rows[r]), brightest(e.Rows[r - 1])) << r;
    }
    const auto hz = [&](const std::vector<int>& row) {
        return static_cast<double>(brightest(row)) * 2 * e.BinWidth;
    };
    EXPECT_LT(hz(e.Rows.front()), 230) << "the oldest row is of the signal a minute ago";
    EXPECT_NEAR(hz(e.Rows.back()), 260, 2 * e.BinWidth);

    // Once the groups stopped, the spectrum is gone but the minute before
    // stays on the waterfall.
    const std::string ended = firstMessage(now + 10);
    EXPECT_EQ(parseWaterfall(ended).Rows, e.Rows);
    EXPECT_EQ(ended.find("event: spectrum"), std::string::npos);

    std::string later;
    std::uint64_t seen = 0;
    view::WriteNews(later, seen, v, {.Now = now, .Input = input, .Window = 0}, true);
    feed(v, {.Rate = 1000, .Sines = {{2, 260, 0.5}}, .Seconds = 1, .From = 70.5});
    later.clear();
    EXPECT_TRUE(view::WriteNews(later, seen, v, {.Now = now + 1, .Input = input, .Window = 0}, false));
    EXPECT_EQ(later.find("event: waterfall"), std::string::npos);
    EXPECT_EQ(later.find("event: spectrum\n"), 0U);
}

}  // namespace
