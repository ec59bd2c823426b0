/*
 * Writes an accelerometer calibration as a JSON text and reads it back with every member checked.
 * SaveCalibration passes CalibrationJson's text to ReplaceFile; LoadCalibration reads a file of
 * limited size and leaves the judgement to ParseCalibration, which returns either a complete
 * calibration or the first reason against it. UtcDate produces the date form that the parser
 * demands, so the two have to agree.
 */
#include "view/server/files/calibration_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>

#include "posix/error.hpp"
#include "posix/fd.hpp"
#include "view/server/files/json_reader.hpp"
#include "view/server/files/small_file.hpp"

namespace view {

namespace {

constexpr std::string_view OffsetKey = "offset_meters_per_second_squared";
constexpr std::string_view ScaleKey = "scale";
constexpr std::string_view ResidualKey = "residual_meters_per_second_squared";
constexpr std::string_view TemperatureKey = "temperature_celsius";
constexpr std::string_view DateKey = "date";

// A file of ours is a few hundred bytes; a larger one is not ours.
constexpr std::size_t MaxBytes = 4096;

// to_chars without a precision gives the shortest digits that read back as the same double,
// whatever the locale. The longest such text is 24 characters, so the buffer suffices and the
// error code is not looked at.
void put(std::string& out, double v) {
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

void putAxes(std::string& out, const std::array<double, 3>& v) {
    out += '[';
    for (std::size_t a = 0; a < 3; ++a) {
        out += a > 0 ? ", " : "";
        put(out, v[a]);
    }
    out += ']';
}

// YYYY-MM-DDTHH:MM:SSZ, digits where digits go.
bool isUtcDate(std::string_view d) {
    constexpr std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
    // Equal lengths let the loop below use one index for both strings.
    if (d.size() != form.size()) {
        return false;
    }
    for (std::size_t i = 0; i < d.size(); ++i) {
        // A 'd' in the form stands for any digit; every other character must match exactly.
        if (form[i] == 'd' ? (d[i] < '0' || d[i] > '9') : d[i] != form[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string UtcDate(double unix) {
    // floor rather than the cast's cut towards zero, so that times before 1970 also go down: -0.5
    // becomes -1, 1969-12-31T23:59:59Z.
    const auto t = static_cast<std::time_t>(std::floor(unix));
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::array<char, 32> buf{};
    const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return {buf.data(), n};
}

std::string CalibrationJson(const AccelCalibration& c) {
    std::string out = "{\n  \"";
    out += OffsetKey;
    out += "\": ";
    putAxes(out, c.Offset);
    out += ",\n  \"";
    out += ScaleKey;
    out += "\": ";
    putAxes(out, c.Scale);
    out += ",\n  \"";
    out += ResidualKey;
    out += "\": ";
    put(out, c.Residual);
    out += ",\n  \"";
    out += TemperatureKey;
    out += "\": ";
    // JSON has no NaN or infinity, so an unknown temperature becomes null, which ParseCalibration
    // accepts.
    if (std::isfinite(c.Temperature)) {
        put(out, c.Temperature);
    } else {
        out += "null";
    }
    out += ",\n  \"";
    out += DateKey;
    out += "\": \"";
    // Put between the quotes without escaping, so Date must hold no quote or backslash; what
    // UtcDate returns has none.
    out += c.Date;
    out += "\"\n}\n";
    return out;
}

std::expected<AccelCalibration, std::string> ParseCalibration(std::string_view text) {
    const auto o = ReadJsonObject(text);
    if (!o) {
        return std::unexpected(o.error());
    }
    AccelCalibration c;
    const auto offset = AxesMember(*o, OffsetKey);
    const auto scale = AxesMember(*o, ScaleKey);
    const auto residual = NumberMember(*o, ResidualKey);
    // Pointers to the errors, nullptr where a member is good: the first error in this order is
    // returned before any of the three values is dereferenced.
    for (const std::string* error : {offset ? nullptr : &offset.error(), scale ? nullptr : &scale.error(),
                                     residual ? nullptr : &residual.error()}) {
        if (error != nullptr) {
            return std::unexpected(*error);
        }
    }
    c.Offset = *offset;
    c.Scale = *scale;
    c.Residual = *residual;
    // The temperature may be unknown (a failed read), never something else.
    const JsonValue* temperature = Member(*o, TemperatureKey);
    // An absent temperature is an error, while an explicit null is allowed and leaves the field at
    // its default.
    if (temperature == nullptr) {
        return std::unexpected(MissingMember(TemperatureKey));
    }
    if (temperature->Is == JsonValue::Kind::Number) {
        c.Temperature = temperature->Number;
    } else if (temperature->Is != JsonValue::Kind::Null) {
        return std::unexpected(WrongMember(TemperatureKey, "is not a number or null"));
    }
    const JsonValue* date = Member(*o, DateKey);
    if (date == nullptr) {
        return std::unexpected(MissingMember(DateKey));
    }
    // The kind is tested first, so only a text's characters are compared with the form.
    if (date->Is != JsonValue::Kind::Text || !isUtcDate(date->Text)) {
        return std::unexpected(WrongMember(DateKey, "is not a UTC date YYYY-MM-DDTHH:MM:SSZ"));
    }
    c.Date = date->Text;
    // Comes last because it judges the filled calibration as a whole; a value here is the reason
    // to refuse it.
    if (auto why = Implausible(c)) {
        return std::unexpected(*why);
    }
    return c;
}

std::expected<void, std::string> SaveCalibration(const std::string& path, const AccelCalibration& c) {
    // Sync::Now, where the attitude state uses Sync::Later: the caller waits for the disk here.
    return ReplaceFile(path, CalibrationJson(c), Sync::Now);
}

std::expected<AccelCalibration, std::string> LoadCalibration(const std::string& path) {
    const auto text = ReadSmallFile(path, MaxBytes, "calibration");
    if (!text) {
        return std::unexpected(text.error());
    }
    const std::optional<std::string>& kept = *text;
    // ReadSmallFile reports a missing file as an empty optional, not an error. A calibration has
    // to exist to be loaded, so it is turned into the system's wording for ENOENT.
    if (!kept) {
        return std::unexpected(posix::Describe(ENOENT));
    }
    return ParseCalibration(*kept);
}

}  // namespace view
