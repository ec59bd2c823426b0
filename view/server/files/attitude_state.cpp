/*
 * Converts the gyroscope's offset model to JSON and back, and keeps that text in one file of a
 * given directory. Saving goes through AttitudeStateJson and ReplaceFile; loading goes through
 * ReadSmallFile and ParseAttitudeState, which refuses the whole text at the first member that is
 * absent or wrong. The writer and the parser share the key constants, so a renamed key makes files
 * already on disk unreadable.
 */
#include "view/server/files/attitude_state.hpp"

#include <cmath>

#include "view/server/files/json_reader.hpp"
#include "view/server/files/small_file.hpp"
#include "view/server/outputs/json_writer.hpp"

namespace view {

namespace {

constexpr std::string_view SavedKey = "saved";
constexpr std::string_view BlocksKey = "blocks";
constexpr std::string_view WeightKey = "weight";
constexpr std::string_view TemperatureKey = "temperature";
constexpr std::string_view TemperatureSquaredKey = "temperature_squared";
constexpr std::string_view RateKey = "rate";
constexpr std::string_view RateTemperatureKey = "rate_temperature";

constexpr std::size_t MaxBytes = 4096;  // a file of ours is a few hundred bytes

void putAxes(JsonWriter& w, std::string_view key, const Axes& v) {
    Key(w, key);
    w.Out += '[';
    for (std::size_t a = 0; a < 3; ++a) {
        w.Out += a > 0 ? "," : "";
        Num(w, v[a]);
    }
    w.Out += ']';
}

std::string path(const std::string& dir) { return dir + "/" + std::string(AttitudeStateFile); }

}  // namespace

std::string AttitudeStateJson(const GyroBias& b, double savedAt) {
    std::string out = "{";
    JsonWriter w{out};
    Key(w, SavedKey);
    // Rounded to whole seconds; ParseAttitudeState does not read this member back.
    Num(w, std::round(savedAt));
    Key(w, BlocksKey);
    // JSON numbers go through a double here, which holds whole counts exactly up to 2^53.
    Num(w, static_cast<double>(b.Blocks));
    Key(w, WeightKey);
    Num(w, b.Weight);
    Key(w, TemperatureKey);
    Num(w, b.Temp);
    Key(w, TemperatureSquaredKey);
    Num(w, b.TempSquared);
    putAxes(w, RateKey, b.Rate);
    putAxes(w, RateTemperatureKey, b.RateTemp);
    out += "}\n";
    return out;
}

std::expected<GyroBias, std::string> ParseAttitudeState(std::string_view text) {
    const auto o = ReadJsonObject(text);
    if (!o) {
        return std::unexpected(o.error());
    }
    GyroBias b;
    // Each key is paired with the field it fills, so a further plain number needs only another
    // pair here and its line in the writer.
    for (const auto& [key, into] : {std::pair{WeightKey, &b.Weight}, std::pair{TemperatureKey, &b.Temp},
                                    std::pair{TemperatureSquaredKey, &b.TempSquared}}) {
        const auto v = NumberMember(*o, key);
        if (!v) {
            return std::unexpected(v.error());
        }
        *into = *v;
    }
    const auto blocks = NumberMember(*o, BlocksKey);
    const auto rate = AxesMember(*o, RateKey);
    const auto rateTemp = AxesMember(*o, RateTemperatureKey);
    // A good member gives nullptr and a bad one its error, and the first error in this order is
    // returned. This has to come before the values are dereferenced below.
    for (const std::string* error : {blocks ? nullptr : &blocks.error(), rate ? nullptr : &rate.error(),
                                     rateTemp ? nullptr : &rateTemp.error()}) {
        if (error != nullptr) {
            return std::unexpected(*error);
        }
    }
    // Checked on the double, since the cast below would drop a fraction unnoticed: 12 passes, 2.5
    // and -1 are refused.
    if (*blocks < 0 || *blocks != std::floor(*blocks)) {
        return std::unexpected(WrongMember(BlocksKey, "is not a count"));
    }
    if (b.Weight < 0) {
        return std::unexpected(WrongMember(WeightKey, "is below 0"));
    }
    b.Blocks = static_cast<std::uint64_t>(*blocks);
    b.Rate = *rate;
    b.RateTemp = *rateTemp;
    return b;
}

std::expected<void, std::string> SaveAttitudeState(const std::string& dir, const GyroBias& b,
                                                   double savedAt) {
    // Saved from the loop, which does not wait on the disk.
    if (auto saved = ReplaceFile(path(dir), AttitudeStateJson(b, savedAt), Sync::Later); !saved) {
        return std::unexpected(path(dir) + ": " + saved.error());
    }
    return {};
}

// Three outcomes: an error with the path in front, an empty optional when there is no file, or the
// model.
std::expected<std::optional<GyroBias>, std::string> LoadAttitudeState(const std::string& dir) {
    const auto text = ReadSmallFile(path(dir), MaxBytes, "state file");
    if (!text) {
        return std::unexpected(path(dir) + ": " + text.error());
    }
    const std::optional<std::string>& kept = *text;
    // No file is a normal first start, so it is a success without a model, unlike in
    // LoadCalibration.
    if (!kept) {
        return std::optional<GyroBias>{};
    }
    auto parsed = ParseAttitudeState(*kept);
    if (!parsed) {
        return std::unexpected(path(dir) + ": " + parsed.error());
    }
    return std::optional<GyroBias>{*parsed};
}

}  // namespace view
