#include "view/server/analyses/vibration.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace view {

namespace {

using L = VibrationLimits;

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t Ring = 2 * L::MaxSegment;  // samples kept: a segment and the reads not yet filled
static_assert(L::MaxFilled < L::MaxSegment);

// A segment's time-domain part: the samples of its second half (of both
// halves for the first after a restart), so that the segments' blocks do
// not overlap.
struct Block {
    double Count = 0;
    double Mean = 0;
    double Squares = 0;  // sum of the squared deviations from Mean
    double Min = 0;
    double Max = 0;
};

// A segment's results: its end's arrival time, per axis its periodogram
// (Bins values) and its block.
struct Segment {
    double End = -1;
    double Rate = 0;
    std::array<Block, VibrationAxes> Blocks{};
};

// The power of two nearest the rate (bins of about 1 Hz), within the limits.
std::size_t segmentFor(double rate) {
    const double n = std::exp2(std::round(std::log2(std::max(rate, 1.0))));
    return std::clamp(static_cast<std::size_t>(n), L::MinSegment, L::MaxSegment);
}

// Combines two blocks (Chan's pairwise update).
Block merged(const Block& a, const Block& b) {
    if (a.Count == 0) {
        return b;
    }
    const double n = a.Count + b.Count;
    const double d = b.Mean - a.Mean;
    return {.Count = n,
            .Mean = a.Mean + d * b.Count / n,
            .Squares = a.Squares + b.Squares + d * d * a.Count * b.Count / n,
            .Min = std::min(a.Min, b.Min),
            .Max = std::max(a.Max, b.Max)};
}

}  // namespace

// The analysis' state, all of it made by the constructor; Vibration reads
// its results.
class Vibration::State {
    friend class Vibration;

public:
    State();

private:
    // The samples, per axis a ring; a failed read waits until filled.
    std::array<std::vector<float>, VibrationAxes> samples;
    std::uint64_t written = 0;
    std::uint64_t resolved = 0;  // the samples before it are final
    // The last four readings that did not fail (the newest last), of which
    // the first `goods` count from the end.
    std::array<std::uint64_t, 4> good{};
    std::size_t goods = 0;

    // Arrival times every SamplesPerMark samples: (sample index, time).
    std::vector<std::pair<double, double>> marks;
    std::uint64_t markCount = 0;
    double rate = Nan;

    // The segmenting: the next segment's first sample, the segment length.
    std::uint64_t next = 0;
    std::size_t n = 0;  // 0 until the rate is known
    bool fresh = true;  // the next segment is the first since a restart

    // kissfft's state, made in memory of our own; the window and buffers.
    std::vector<char> fftMemory;
    kiss_fftr_cfg fft = nullptr;
    std::vector<float> window;
    double windowPower = 0;  // the sum of the window's squares
    std::vector<float> work;
    std::vector<kiss_fft_cpx> spectrum;

    // The segments analysed (a ring) and their periodograms.
    std::array<Segment, L::Segments> segments{};
    std::vector<float> periodograms;  // Segments x axes x MaxBins
    // The sum of the periodograms of the segments in the window (counted),
    // kept as segments come and go: a new spectrum costs one periodogram's
    // adds, not the window's.
    std::vector<double> sums;  // axes x MaxBins
    std::array<bool, L::Segments> counted{};
    std::uint64_t made = 0;

    // The result over the window, made at each segment, and a row of the
    // waterfall from it.
    std::vector<float> psd;  // axes x MaxBins
    VibrationSummary summary{};
    double newest = -1;  // the newest segment's end
    Waterfall fall;

    void add(const Group& g, const Arrival& at, bool failed);
    void fillGap(std::uint64_t from, std::uint64_t to);
    void hold(std::uint64_t from, std::uint64_t to, std::uint64_t source);
    void measureRate();
    void restart(std::size_t length);
    void analyse(const Arrival& end);
    void summarise();
    void count(std::size_t slot, bool in);
    float& sample(std::size_t axis, std::uint64_t i) { return samples[axis][i % Ring]; }
    float* periodogram(std::size_t seg, std::size_t axis) {
        return periodograms.data() + (seg * VibrationAxes + axis) * L::MaxBins;
    }
};

Vibration::State::State()
    : marks(L::Marks),
      window(L::MaxSegment),
      work(L::MaxSegment),
      spectrum(L::MaxBins),
      periodograms(L::Segments * VibrationAxes * L::MaxBins),
      sums(VibrationAxes * L::MaxBins),
      psd(VibrationAxes * L::MaxBins) {
    for (auto& ring : samples) {
        ring.resize(Ring);
    }
    std::size_t bytes = 0;
    kiss_fftr_alloc(static_cast<int>(L::MaxSegment), 0, nullptr, &bytes);
    fftMemory.resize(bytes);
}

// The failed reads (from, to), between two readings: the cubic through the
// two readings either side (or the parabola through the three there are),
// which follows a sine up to a third of the rate within a few per cent
// where a straight line would cut its curve.
void Vibration::State::fillGap(std::uint64_t from, std::uint64_t to) {
    const std::size_t first = good.size() - std::min<std::size_t>(goods, good.size());
    for (std::uint64_t x = from + 1; x < to; ++x) {
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            double value = 0;
            for (std::size_t j = first; j < good.size(); ++j) {
                double weight = 1;
                for (std::size_t m = first; m < good.size(); ++m) {
                    if (m != j) {
                        weight *= (static_cast<double>(x) - static_cast<double>(good[m])) /
                                  (static_cast<double>(good[j]) - static_cast<double>(good[m]));
                    }
                }
                value += weight * sample(a, good[j]);
            }
            sample(a, x) = static_cast<float>(value);
        }
    }
}

// Samples [from, to) take the value of sample source.
void Vibration::State::hold(std::uint64_t from, std::uint64_t to, std::uint64_t source) {
    for (std::uint64_t x = from; x < to; ++x) {
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            sample(a, x) = sample(a, source);
        }
    }
}

// A reading is final once two more readings follow the failed reads after
// it (or none failed): until then the samples from `resolved` wait.
void Vibration::State::add(const Group& g, const Arrival& at, bool failed) {
    std::array<float, VibrationAxes> v{};
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        v[a] = static_cast<float>(g.Values[FirstAccel + a]);
        failed = failed || !std::isfinite(v[a]);
    }
    const std::uint64_t i = written++;
    if (!failed) {
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            sample(a, i) = v[a];
        }
        if (goods == 0) {
            hold(resolved, i, i);  // failures before the first reading
        }
        std::shift_left(good.begin(), good.end(), 1);
        good.back() = i;
        goods = std::min(goods + 1, good.size());
        if (goods >= 3 && good[2] - good[1] > 1) {
            fillGap(good[1], good[2]);
        }
        resolved = goods < 2 || i == good[2] + 1 ? i + 1 : good[2] + 1;
    } else if (goods > 0 && written - resolved > L::MaxFilled) {
        // A long failure: the gap before the newest reading is filled as
        // well as it can be, then that reading is held.
        if (goods >= 2 && good[3] - good[2] > 1) {
            const std::size_t had = goods;
            goods = std::min<std::size_t>(goods, 2);  // a line: nothing after the newest
            fillGap(good[2], good[3]);
            goods = had;
        }
        hold(good[3] + 1, written, good[3]);
        resolved = written;
        good.back() = written - 1;
        goods = 1;
    }

    if (i % L::SamplesPerMark == 0) {
        marks[markCount++ % L::Marks] = {static_cast<double>(i), at.Time};
        if (n == 0 || markCount % L::MarksPerFit == 0) {
            measureRate();
        }
    }
    if (n == 0) {
        return;
    }
    if (written - next > Ring) {  // unfilled reads ran past a segment: start afresh
        next = written - n;
        fresh = true;
    }
    while (resolved >= next + n) {
        analyse(at);
    }
}

// The rate: the inverse of the slope of the arrival time against the sample
// index over the window, by least squares (the arrival times are jittered by
// the reads' batching, the indices are exact: the fit averages the jitter
// out and is not biased by it).
void Vibration::State::measureRate() {
    const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(markCount, L::Marks));
    const auto& newestMark = marks[(markCount - 1) % L::Marks];
    double sumT = 0;
    double sumI = 0;
    double count = 0;
    double oldest = newestMark.second;
    for (std::size_t k = 0; k < have; ++k) {
        const auto& [index, t] = marks[(markCount - 1 - k) % L::Marks];
        if (t < newestMark.second - L::Window) {
            break;
        }
        sumT += t;
        sumI += index;
        count += 1;
        oldest = t;
    }
    if (newestMark.second - oldest < L::MinRateSpan) {
        return;
    }
    const double meanT = sumT / count;
    const double meanI = sumI / count;
    double ii = 0;
    double ti = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        const auto& [index, t] = marks[(markCount - 1 - k) % L::Marks];
        ii += (index - meanI) * (index - meanI);
        ti += (t - meanT) * (index - meanI);
    }
    if (ii <= 0 || ti <= 0) {
        return;
    }
    rate = ii / ti;
    const std::size_t want = segmentFor(rate);
    // A new length only when the bins leave 0.6 to 1.6 Hz: no flapping
    // between two lengths at a rate between them.
    const double bin = n == 0 ? 0 : rate / static_cast<double>(n);
    if (n == 0 || (want != n && (bin < 0.6 || bin > 1.6))) {
        restart(want);
    }
}

// Segments of length samples from the newest final ones on; those of
// another length are dropped.
void Vibration::State::restart(std::size_t length) {
    n = length;
    next = resolved >= n ? resolved - n : 0;
    next = std::max(next, written > Ring ? written - Ring : 0);
    fresh = true;
    for (Segment& seg : segments) {
        seg.End = -1;
    }
    std::ranges::fill(sums, 0.0);
    counted.fill(false);
    std::size_t bytes = fftMemory.size();
    fft = kiss_fftr_alloc(static_cast<int>(n), 0, fftMemory.data(), &bytes);
    windowPower = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Periodic Hann: the segments overlap by half and sum to a constant.
        const double w =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
        window[k] = static_cast<float>(w);
        windowPower += w * w;
    }
}

// The segment [next, next + n): its periodograms and block, then the
// window's result and its row of the waterfall; end: the arrival of its last
// sample.
void Vibration::State::analyse(const Arrival& end) {
    const std::size_t slot = made++ % L::Segments;
    if (counted[slot]) {
        count(slot, false);  // a window of more segments than are kept
    }
    Segment& seg = segments[slot];
    seg.End = end.Time;
    seg.Rate = rate;
    const std::size_t bins = n / 2 + 1;
    // One-sided density: twice the two-sided, but for 0 Hz and Nyquist.
    const double scale = 2 / (rate * windowPower);
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            sum += sample(a, next + k);
        }
        const double mean = sum / static_cast<double>(n);
        const std::size_t first = fresh ? 0 : n / 2;
        Block block{.Count = static_cast<double>(n - first), .Mean = 0, .Squares = 0, .Min = 0, .Max = 0};
        double blockSum = 0;
        for (std::size_t k = first; k < n; ++k) {
            blockSum += sample(a, next + k);
        }
        block.Mean = blockSum / block.Count;
        block.Min = block.Max = sample(a, next + first);
        for (std::size_t k = first; k < n; ++k) {
            const double x = sample(a, next + k);
            block.Squares += (x - block.Mean) * (x - block.Mean);
            block.Min = std::min(block.Min, x);
            block.Max = std::max(block.Max, x);
        }
        seg.Blocks[a] = block;
        for (std::size_t k = 0; k < n; ++k) {
            work[k] = static_cast<float>((sample(a, next + k) - mean) * window[k]);
        }
        kiss_fftr(fft, work.data(), spectrum.data());
        float* p = periodogram(slot, a);
        for (std::size_t k = 0; k < bins; ++k) {
            const double power = static_cast<double>(spectrum[k].r) * spectrum[k].r +
                                 static_cast<double>(spectrum[k].i) * spectrum[k].i;
            p[k] = static_cast<float>(power * (k == 0 || k == bins - 1 ? scale / 2 : scale));
        }
    }
    count(slot, true);
    fresh = false;
    next += n / 2;
    newest = end.Time;
    summarise();
    summary.Made = end.Unix;
    const std::array<std::span<const float>, VibrationAxes> axes{
        {{psd.data(), bins}, {psd.data() + L::MaxBins, bins}, {psd.data() + 2 * L::MaxBins, bins}}};
    AddWaterfallRow(fall, axes, summary.BinWidth, summary.Made);
}

// Adds a segment's periodograms to the window's sums, or takes them out.
void Vibration::State::count(std::size_t slot, bool in) {
    const std::size_t bins = n / 2 + 1;
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        const float* p = periodogram(slot, a);
        double* sum = sums.data() + a * L::MaxBins;
        for (std::size_t k = 0; k < bins; ++k) {
            sum[k] += in ? p[k] : -static_cast<double>(p[k]);
        }
    }
    counted[slot] = in;
}

void Vibration::State::summarise() {
    const std::size_t bins = n / 2 + 1;
    std::array<Block, VibrationAxes> total{};
    double used = 0;
    double rateSum = 0;
    for (std::size_t slot = 0; slot < L::Segments; ++slot) {
        const Segment& seg = segments[slot];
        if (counted[slot] && seg.End <= newest - L::Window) {
            count(slot, false);
        }
        if (!counted[slot]) {
            continue;
        }
        used += 1;
        rateSum += seg.Rate;
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            total[a] = merged(total[a], seg.Blocks[a]);
        }
    }
    const double fs = rateSum / used;
    const double df = fs / static_cast<double>(n);
    const double high = fs * L::BandHighOfRate;
    summary = {.Rate = fs, .BinWidth = df, .BandHigh = high, .Bins = bins, .Axes = {}};
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        float* p = psd.data() + a * L::MaxBins;
        const double* sum = sums.data() + a * L::MaxBins;
        for (std::size_t k = 0; k < bins; ++k) {
            // Rounding may leave a sum a hair below 0 once its segments left.
            p[k] = static_cast<float>(std::max(sum[k], 0.0) / used);
        }
        const Block& b = total[a];
        const double rms = std::sqrt(b.Squares / b.Count);
        const double peak = std::max(b.Max - b.Mean, b.Mean - b.Min);
        summary.Axes[a] = {.Rms = rms,
                           .Peak = peak,
                           .Crest = rms > 0 ? peak / rms : Nan,
                           .Dominant = DominantOf({p, bins}, df, high),
                           .Velocity = VelocityOf({p, bins}, df, high)};
    }
}

double DominantOf(std::span<const float> p, double df, double high) {
    const std::size_t bins = p.size();
    if (bins < L::LowestPeakBin + 2 || !(df > 0)) {
        return Nan;
    }
    // The largest bin of the velocity's band, a peak only where it stands
    // PeakOverFloor above the band's median (the largest bin of noise is
    // none); and where between it and its larger neighbour a Hann-windowed
    // sine would put it: offset (2r - 1) / (r + 1) bins for r the
    // neighbour's amplitude over the bin's.
    const std::size_t first =
        std::max(L::LowestPeakBin, static_cast<std::size_t>(std::ceil(L::BandLow / df)));
    const std::size_t last = std::min(bins - 2, static_cast<std::size_t>(std::floor(high / df)));
    if (first >= last) {
        return Nan;
    }
    std::size_t top = first;
    for (std::size_t k = first; k <= last; ++k) {
        top = p[k] > p[top] ? k : top;
    }
    std::array<float, L::MaxBins> band{};
    std::copy(p.begin() + static_cast<std::ptrdiff_t>(first),
              p.begin() + static_cast<std::ptrdiff_t>(last + 1), band.begin());
    const std::size_t count = last + 1 - first;
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(count / 2),
                     band.begin() + static_cast<std::ptrdiff_t>(count));
    if (!(p[top] > 0 && p[top] >= L::PeakOverFloor * band[count / 2])) {
        return Nan;
    }
    const bool up = p[top + 1] >= p[top - 1];
    const double r = std::sqrt(static_cast<double>(up ? p[top + 1] : p[top - 1]) / p[top]);
    const double offset = std::clamp((up ? 1 : -1) * (2 * r - 1) / (r + 1), -0.5, 0.5);
    return (static_cast<double>(top) + offset) * df;
}

double VelocityOf(std::span<const float> p, double df, double high) {
    double velocity = 0;
    for (std::size_t k = 1; k < p.size(); ++k) {
        const double f = static_cast<double>(k) * df;
        if (f >= L::BandLow && f <= high) {
            const double w = 2 * std::numbers::pi * f;
            velocity += static_cast<double>(p[k]) / (w * w) * df;
        }
    }
    return std::sqrt(velocity);
}

Vibration::Vibration() : s(std::make_unique<State>()) {}
Vibration::~Vibration() = default;
Vibration::Vibration(Vibration&&) noexcept = default;
Vibration& Vibration::operator=(Vibration&&) noexcept = default;

void Vibration::Add(const Group& g, const Arrival& at) {
    const std::uint64_t before = s->made;
    s->add(g, at, (at.Failed & (1U << static_cast<unsigned>(SensorReading::Acceleration))) != 0);
    spectra += s->made - before;
}

VibrationSummary Vibration::At(double now) const {
    if (s->newest < 0 || now - s->newest > L::StaleAfter) {
        return {};
    }
    return s->summary;
}

std::span<const float> Vibration::SegmentPsd(std::size_t axis) const {
    if (s->made == 0) {
        return {};
    }
    const std::size_t slot = (s->made - 1) % L::Segments;
    return {s->periodogram(slot, axis), s->n / 2 + 1};
}

double Vibration::SegmentBinWidth() const {
    if (s->made == 0) {
        return Nan;
    }
    return s->segments[(s->made - 1) % L::Segments].Rate / static_cast<double>(s->n);
}

std::span<const float> Vibration::Psd(std::size_t axis) const {
    return {s->psd.data() + axis * L::MaxBins, s->summary.Bins};
}

const Waterfall& Vibration::Rows() const { return s->fall; }

}  // namespace view
