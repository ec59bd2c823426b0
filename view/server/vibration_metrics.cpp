// The vibration's /metrics families (metrics.hpp): per axis the figures of
// the last 10 s, and the group rate they were computed at. NaN where there
// is not enough data.
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "view/server/metrics.hpp"

namespace view {

namespace {

// The help texts below spell out 10 s themselves, which this check does not cover, so they have to
// change together with the constant.
static_assert(VibrationLimits::Window == MetricsWindow,
              "the figures cover the window of the _window_ families");

// NaN and the infinities are spelled out because the Prometheus text format wants NaN, +Inf and
// -Inf, while to_chars writes nan and inf.
void putValue(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    // The shortest form that reads back to the same double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so 32 are enough and the error code is not looked at.
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

// The help goes out unescaped, so it must hold no line break or backslash.
void family(std::string& out, std::string_view name, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
}

struct Figure {
    std::string_view Name;
    std::string_view Help;
    // A pointer to member lets one loop read whichever figure the row names.
    double AxisFigures::*Member;
};

constexpr std::array<Figure, 5> Figures{{
    {"mpu6050_vibration_rms_meters_per_second_squared",
     "RMS acceleration about the mean over the last 10 s at full rate (m/s^2)", &AxisFigures::Rms},
    {"mpu6050_vibration_peak_meters_per_second_squared",
     "Largest deviation of the acceleration from its mean over the last 10 s (m/s^2)", &AxisFigures::Peak},
    {"mpu6050_vibration_crest_factor", "Peak over RMS of the acceleration over the last 10 s",
     &AxisFigures::Crest},
    {"mpu6050_vibration_dominant_frequency_hertz",
     "Frequency of the largest peak of the acceleration's spectrum over the last 10 s (Hz)",
     &AxisFigures::Dominant},
    {"mpu6050_vibration_velocity_rms_meters_per_second",
     "RMS velocity from 10 Hz to 0.4 times the group rate over the last 10 s, a narrower band than the 10 to "
     "1000 Hz of machine-vibration standards (m/s)",
     &AxisFigures::Velocity},
}};

// Indexed like VibrationSummary::Axes, so the order must stay x, y, z.
constexpr std::array<std::string_view, VibrationAxes> Labels{R"({axis="x"})", R"({axis="y"})",
                                                             R"({axis="z"})"};

}  // namespace

// Figures are the outer loop because a family's samples must stand together under its header. A
// NaN is still written, so every series is present in each scrape.
void AppendVibrationMetrics(std::string& out, const VibrationSummary& v) {
    for (const Figure& f : Figures) {
        family(out, f.Name, f.Help);
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            out += f.Name;
            out += Labels[a];
            out += ' ';
            putValue(out, v.Axes[a].*f.Member);
            out += '\n';
        }
    }
    family(out, "mpu6050_view_sample_rate_hertz",
           "Group rate measured over the last 10 s, at which the vibration figures are computed (Hz)");
    out += "mpu6050_view_sample_rate_hertz ";
    putValue(out, v.Rate);
    out += '\n';
}

}  // namespace view
