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
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

// Four significant digits, null where JSON has no number.
void putFigure(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    std::array<char, 32> buf{};
    out.append(buf.data(),
               std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 4).ptr);
}

}  // namespace

void AppendSpectrumCsv(std::string& out, const Vibration& v, double now) {
    out += SpectrumCsvHeader;
    const VibrationSummary sum = v.At(now);
    for (std::size_t k = 0; k < sum.Bins; ++k) {
        std::array<char, 32> buf{};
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
        for (std::size_t k = 0; k < psd.size(); ++k) {
            if (k != 0) {
                out += ',';
            }
            put(out, PsdLevel(psd[k]));
        }
        out += ']';
    }
    out += "]}\n\n";
}

}  // namespace view
