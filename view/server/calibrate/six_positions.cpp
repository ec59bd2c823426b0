/*
 * Turns a stream of sensor readings into stored block means, one set for each direction an axis
 * can point. TakeReading feeds the still detector and, once a stay has lasted long enough, finds
 * the nearest position and keeps the detector's window under that index; what lasts between calls
 * is all in SixPositions. TakenMeans and MeanTemperature hand the kept data on, while Missing and
 * Told put the progress into words. Told expects the state as TakeReading left it, with the new
 * position already counted.
 */
#include "view/server/calibrate/six_positions.hpp"

#include <cmath>
#include <numbers>

namespace view {

namespace {

// Ordered by the index nearest() computes, so the two must change together.
constexpr std::array<std::string_view, PositionCount> Names{"+x up", "-x up", "+y up",
                                                            "-y up", "+z up", "-z up"};

// The blocks closed in a row with the sensor still before a position is
// taken: the detector says still after its window's 2 s, and each block
// closed after that adds a block's time.
std::uint64_t closesToTake() {
    // With quarter-second blocks and a 2 s window, a Hold of 3 s leaves 1 s, or 4 blocks, after
    // the first still close: 1 + 4 = 5.
    const double window = StillLimits::Block * static_cast<double>(StillLimits::Blocks);
    return 1 + static_cast<std::uint64_t>(std::lround((PositionLimits::Hold - window) / StillLimits::Block));
}

// The position whose axis is nearest to the vertical, and how far it leans.
PositionNews nearest(const Axes& a) {
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    std::size_t axis = 0;
    for (std::size_t k = 1; k < 3; ++k) {
        if (std::fabs(a[k]) > std::fabs(a[axis])) {
            axis = k;
        }
    }
    // A zero vector gets share 0, hence a lean of 90°, which TakeReading reports as NoAxisUp.
    const double share = n > 0 ? std::fabs(a[axis]) / n : 0;
    // For (0, -8, 6) the axis is 1 and its sign negative: position 3, "-y up", with share 0.8 and
    // a lean of about 36.9°. fmin stops a share rounded to just above 1 from making acos return
    // NaN.
    return {.What = Happened::Nothing,
            .Position = 2 * axis + (a[axis] < 0 ? 1 : 0),
            .Lean = std::acos(std::fmin(share, 1.0)) * 180 / std::numbers::pi};
}

}  // namespace

std::string_view PositionName(std::size_t position) { return Names.at(position); }

PositionNews TakeReading(SixPositions& s, const Axes& rate, const Axes& accel, double temperature, double t) {
    if (!AddReading(s.Still, rate, accel, temperature, t)) {
        return {};
    }
    if (!IsStill(s.Still)) {
        s.StillCloses = 0;
        return {};
    }
    // Tested for equality so that a stay brings news once: the count runs on past the mark until a
    // close without stillness resets it.
    if (++s.StillCloses != closesToTake()) {
        return {};
    }
    const Block mean = WindowMean(s.Still);
    PositionNews news = nearest(mean.Accel);
    if (news.Lean > PositionLimits::UpWithin) {
        news.What = Happened::NoAxisUp;
    } else if (s.Taken[news.Position]) {
        news.What = Happened::TakenBefore;
    } else {
        news.What = Happened::Taken;
        s.Taken[news.Position] = true;
        // Copied now, because the detector's window moves on with later readings.
        for (std::size_t k = 0; k < StillLimits::Blocks; ++k) {
            s.Means[news.Position][k] = s.Still.Window[k].Accel;
        }
        s.Temperature[news.Position] = mean.Temperature;
        ++s.Count;
    }
    return news;
}

std::vector<Axes> TakenMeans(const SixPositions& s) {
    std::vector<Axes> all;
    for (std::size_t p = 0; p < PositionCount; ++p) {
        if (s.Taken[p]) {
            all.insert(all.end(), s.Means[p].begin(), s.Means[p].end());
        }
    }
    return all;
}

double MeanTemperature(const SixPositions& s) {
    double sum = 0;
    for (std::size_t p = 0; p < PositionCount; ++p) {
        sum += s.Taken[p] ? s.Temperature[p] : 0;
    }
    // NaN when nothing is taken; CalibrationJson writes such a temperature as null.
    return s.Count > 0 ? sum / static_cast<double>(s.Count) : std::nan("");
}

std::string Missing(const SixPositions& s) {
    std::string out;
    for (std::size_t p = 0; p < PositionCount; ++p) {
        if (!s.Taken[p]) {
            out += out.empty() ? "" : ", ";
            out += Names[p];
        }
    }
    return out;
}

std::string Told(const PositionNews& news, const SixPositions& s) {
    const std::string name(Names[news.Position]);
    switch (news.What) {
        case Happened::Taken:
            if (Complete(s)) {
                return "calibration: " + name + " taken (6 of 6)";
            }
            return "calibration: " + name + " taken (" + std::to_string(s.Count) +
                   " of 6); now turn the board so that another axis points up (still to do: " + Missing(s) +
                   ")";
        case Happened::TakenBefore:
            return "calibration: " + name +
                   " is taken already; turn the board so that another axis points up (" + Missing(s) + ")";
        case Happened::NoAxisUp:
            return "calibration: no axis points up (the nearest, " + name + ", leans " +
                   std::to_string(static_cast<int>(std::lround(news.Lean))) +
                   "°); turn the board so that one does, within " +
                   std::to_string(static_cast<int>(PositionLimits::UpWithin)) + "°";
        case Happened::Nothing: break;
    }
    return {};
}

}  // namespace view
