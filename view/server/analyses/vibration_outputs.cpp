// The vibration analysis's outputs (vibration.hpp): its /metrics families,
// its member of the MQTT state, its spectrum messages and its entities.
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "view/server/analyses/power_density.hpp"
#include "view/server/analyses/vibration.hpp"
#include "view/server/outputs/metrics.hpp"

namespace view {

namespace {

// The help texts below say "10 s" in words, so a changed window has to stop the build here until
// the texts are changed with it. The 0.4 and the 10 Hz in the velocity's text have no such check.
static_assert(VibrationLimits::Window == MetricsWindow,
              "the figures cover the window of the _window_ families");

// One row serves both outputs: Of names the metric family and Key the JSON member, while the
// pointer to member picks the same field from the figures of whichever axis is being written.
struct Figure {
    Family Of;
    double AxisFigures::*Member;
    std::string_view Key;  // in the MQTT state
};

// The order here is the order of both outputs. The keys are also spelled out in the templates of
// VibrationEntities (value_json.vibration.x.rms), so a renamed key needs its templates changed
// too.
constexpr std::array<Figure, 5> Figures{{
    {{"mpu6050_vibration_rms_meters_per_second_squared", Gauge,
      "RMS acceleration about the mean over the last 10 s at full rate (m/s^2)"},
     &AxisFigures::Rms,
     "rms"},
    {{"mpu6050_vibration_peak_meters_per_second_squared", Gauge,
      "Largest deviation of the acceleration from its mean over the last 10 s (m/s^2)"},
     &AxisFigures::Peak,
     "peak"},
    {{"mpu6050_vibration_crest_factor", Gauge, "Peak over RMS of the acceleration over the last 10 s"},
     &AxisFigures::Crest,
     "crest_factor"},
    {{"mpu6050_vibration_dominant_frequency_hertz", Gauge,
      "Frequency of the largest peak of the acceleration's spectrum over the last 10 s (Hz)"},
     &AxisFigures::Dominant,
     "dominant_frequency"},
    {{"mpu6050_vibration_velocity_rms_meters_per_second", Gauge,
      "RMS velocity from 10 Hz to 0.4 times the group rate over the last 10 s, a narrower band than the 10 "
      "to 1000 Hz of machine-vibration standards (m/s)"},
     &AxisFigures::Velocity,
     "velocity_rms"},
}};

constexpr Family SampleRate{"mpu6050_view_sample_rate_hertz", Gauge,
                            "Group rate measured over the last 10 s, at which the vibration figures are "
                            "computed (Hz)"};

// Indexed by axis, like AxisKeys and VibrationSummary::Axes: all three must keep the order x, y,
// z.
constexpr std::array<std::string_view, VibrationAxes> Labels{R"({axis="x"})", R"({axis="y"})",
                                                             R"({axis="z"})"};
constexpr std::array<std::string_view, VibrationAxes> AxisKeys{"x", "y", "z"};

// Per axis: the level, its frequency, and the velocity in mm/s, the unit
// machine-vibration severity is given in.
constexpr std::array<Entity, 9> VibrationEntities{{
    {"sensor", "vibration_rms_x", "Vibration X", "{{ value_json.vibration.x.rms }}", "m/s²", "",
     "measurement", false},
    {"sensor", "vibration_rms_y", "Vibration Y", "{{ value_json.vibration.y.rms }}", "m/s²", "",
     "measurement", false},
    {"sensor", "vibration_rms_z", "Vibration Z", "{{ value_json.vibration.z.rms }}", "m/s²", "",
     "measurement", false},
    {"sensor", "vibration_frequency_x", "Vibration frequency X",
     "{{ value_json.vibration.x.dominant_frequency }}", "Hz", "frequency", "measurement", false},
    {"sensor", "vibration_frequency_y", "Vibration frequency Y",
     "{{ value_json.vibration.y.dominant_frequency }}", "Hz", "frequency", "measurement", false},
    {"sensor", "vibration_frequency_z", "Vibration frequency Z",
     "{{ value_json.vibration.z.dominant_frequency }}", "Hz", "frequency", "measurement", false},
    {"sensor", "vibration_velocity_x", "Vibration velocity X",
     "{{ (value_json.vibration.x.velocity_rms * 1000) | round(3) }}", "mm/s", "speed", "measurement", false},
    {"sensor", "vibration_velocity_y", "Vibration velocity Y",
     "{{ (value_json.vibration.y.velocity_rms * 1000) | round(3) }}", "mm/s", "speed", "measurement", false},
    {"sensor", "vibration_velocity_z", "Vibration velocity Z",
     "{{ (value_json.vibration.z.velocity_rms * 1000) | round(3) }}", "mm/s", "speed", "measurement", false},
}};

}  // namespace

// At is asked for the moment of the output, not of the last group, so once the input stops the
// figures turn to NaN instead of repeating the last good ones.
void WriteMetrics(MetricsWriter& w, const Vibration& v, const Moment& m) { WriteFigures(w, v.At(m.Now)); }

void WriteState(JsonWriter& w, const Vibration& v, const Moment& m) { WriteFigures(w, v.At(m.Now)); }

// Figures outside, axes inside: the metrics text format wants the samples of a family together
// under its header. The JSON below nests the other way round, an object for each axis.
void WriteFigures(MetricsWriter& w, const VibrationSummary& sum) {
    for (const Figure& f : Figures) {
        Announce(w, f.Of);
        for (std::size_t a = 0; a < VibrationAxes; ++a) {
            Sample(w, f.Of, Labels[a], sum.Axes[a].*f.Member);
        }
    }
    Single(w, SampleRate, sum.Rate);
}

// No comma is written before a key here, so Key has to supply it; only the two numbers of band_hz,
// which have no keys, are separated by hand.
void WriteFigures(JsonWriter& w, const VibrationSummary& sum) {
    Key(w, "vibration");
    w.Out += '{';
    Key(w, "sample_rate");
    // One decimal is kept: 996.27 becomes 9962.7, rounds to 9963 and gives 996.3. A NaN rate
    // passes through the rounding as NaN.
    Num(w, std::round(sum.Rate * 10) / 10);
    Key(w, "band_hz");
    w.Out += '[';
    Num(w, VibrationLimits::BandLow);
    w.Out += ',';
    Num(w, static_cast<float>(sum.BandHigh));
    w.Out += ']';
    for (std::size_t a = 0; a < VibrationAxes; ++a) {
        Key(w, AxisKeys[a]);
        w.Out += '{';
        for (const Figure& f : Figures) {
            Key(w, f.Key);
            // The cast to float leaves about seven significant digits of the figure; the metrics
            // above get the full double.
            Num(w, static_cast<float>(sum.Axes[a].*f.Member));
        }
        w.Out += '}';
    }
    w.Out += '}';
}

// Appends to out without clearing it. A client whose seen is 5 when 7 spectra have been made gets
// one spectrum message, not two, and seen becomes 7. With no new spectrum the call ends at once
// even where first is set, so the waterfall waits for the next spectrum as well.
bool WriteNews(std::string& out, std::uint64_t& seen, const Vibration& v, const Moment& m, bool first) {
    if (v.Spectra() == seen) {
        return false;
    }
    // Moved on before anything is appended, so a spectrum that yields no text is not tried again
    // for this client; the size of out then tells whether there is something to send.
    seen = v.Spectra();
    const std::size_t before = out.size();
    if (first) {
        AppendWaterfallMessage(out, v.Rows());
    }
    AppendSpectrumMessage(out, v, m.Now);
    return out.size() != before;
}

// The parameter only selects the overload by its type. The table has static storage, so the span
// stays valid after the call.
std::span<const Entity> EntitiesOf(const Vibration& /*unused*/) { return VibrationEntities; }

}  // namespace view
