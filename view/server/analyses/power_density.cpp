/*
 * Formats the vibration spectrum as CSV or as one live-stream event, appending to the caller's
 * string. Both functions take the summary for the given time, then walk the densities of each axis
 * bin by bin. The CSV keeps full precision, while the event rounds its figures to four digits and
 * turns densities into whole levels to stay short.
 */
#include "view/server/analyses/power_density.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "view/server/analyses/psd_level.hpp"
#include "view/server/outputs/time_text.hpp"

namespace view {

namespace {

template <class T>
void put(std::string& out, T v) {
    // Without a precision to_chars gives the shortest text that reads back as the same value, at
    // most 24 characters for a double, so the buffer suffices.
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

// A level (LowestPsdLevel to HighestPsdLevel) in decimal at p; its end.
char* putLevel(char* p, int level) {
    if (level < 0) {
        *p++ = '-';
    }
    const auto u = static_cast<unsigned>(level < 0 ? -level : level);
    // The tests look at the whole number and not at the digit, so inner zeros stay: 305 skips the
    // thousands and gives 3, 0, 5. The first digit needs no % 10 because four digits are the most.
    if (u >= 1000) {
        *p++ = static_cast<char>('0' + u / 1000);
    }
    if (u >= 100) {
        *p++ = static_cast<char>('0' + u / 100 % 10);
    }
    if (u >= 10) {
        *p++ = static_cast<char>('0' + u / 10 % 10);
    }
    *p++ = static_cast<char>('0' + u % 10);
    return p;
}
static_assert(LowestPsdLevel >= -9999 && HighestPsdLevel <= 9999, "putLevel writes at most four digits");

// Four significant digits, null where JSON has no number.
void putFigure(std::string& out, double v) {
    // to_chars would write nan or inf here, which a JSON parser refuses.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    std::array<char, 32> buf{};
    // Trailing zeros are left out and large or small values get an exponent: 123.456 becomes
    // 123.5.
    out.append(buf.data(),
               std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 4).ptr);
}

}  // namespace

void AppendSpectrumCsv(std::string& out, const Vibration& v, double now) {
    out += SpectrumCsvHeader;
    const VibrationSummary sum = v.At(now);
    for (std::size_t k = 0; k < sum.Bins; ++k) {
        std::array<char, 32> buf{};
        // The frequency is worked out from the bin's number, so no rounding error adds up: bin 3
        // at a width of 0.5 gives 1.500.
        out.append(buf.data(),
                   std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<double>(k) * sum.BinWidth,
                                 std::chars_format::fixed, 3)
                       .ptr);
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            out += ',';
            put(out, v.Psd(a)[k]);
        }
        out += '\n';
    }
}

void AppendSpectrumMessage(std::string& out, const Vibration& v, double now) {
    const VibrationSummary sum = v.At(now);
    // Returns before anything is appended, so out never holds a half-written event.
    if (sum.Bins == 0) {
        return;
    }
    out += "event: spectrum\ndata: {\"t\":";
    std::array<char, 24> time{};
    out.append(time.data(), FormatTime(time, sum.Made));
    out += ",\"rate\":";
    putFigure(out, sum.Rate);
    out += ",\"df\":";
    putFigure(out, sum.BinWidth);
    out += ",\"band\":[";
    putFigure(out, VibrationLimits::BandLow);
    out += ',';
    putFigure(out, sum.BandHigh);
    out += "],\"axes\":[";
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        const AxisFigures& f = sum.Axes[a];
        out += a == 0 ? "{\"rms\":" : ",{\"rms\":";
        putFigure(out, f.Rms);
        out += ",\"peak\":";
        putFigure(out, f.Peak);
        out += ",\"crest\":";
        putFigure(out, f.Crest);
        out += ",\"dom\":";
        putFigure(out, f.Dominant);
        out += ",\"vel\":";
        putFigure(out, f.Velocity);
        out += '}';
    }
    out += "],\"psd\":[";
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        out += a == 0 ? "[" : ",[";
        const auto psd = v.Psd(a);
        // Written in place, a comma and at most five characters a bin.
        const std::size_t at = out.size();
        // Makes room for the longest case, then cuts back: three bins get 18 bytes, and levels 5,
        // -1200 and -30 use 11 of them. The pointer is taken after the resize, which may move the
        // string's storage.
        out.resize(at + psd.size() * 6);
        char* p = out.data() + at;
        for (std::size_t k = 0; k < psd.size(); ++k) {
            if (k != 0) {
                *p++ = ',';
            }
            // A density of 0.02 becomes -170, and zero or NaN becomes -1200, so the array holds
            // whole numbers and no null.
            p = putLevel(p, PsdLevel(psd[k]));
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
        out += ']';
    }
    // The empty line ends the event for the stream's reader.
    out += "]}\n\n";
}

}  // namespace view
