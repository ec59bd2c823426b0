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

namespace view {

namespace {

constexpr std::string_view OffsetKey = "offset_meters_per_second_squared";
constexpr std::string_view ScaleKey = "scale";
constexpr std::string_view ResidualKey = "residual_meters_per_second_squared";
constexpr std::string_view TemperatureKey = "temperature_celsius";
constexpr std::string_view DateKey = "date";

// A file of ours is a few hundred bytes; a larger one is not ours.
constexpr std::size_t MaxBytes = 4096;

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

// What is wrong with the member key: `no "key"`, `"key" is ...`.
std::string missing(std::string_view key) {
    std::string out = "no \"";
    out += key;
    return out += '"';
}
std::string wrong(std::string_view key, std::string_view what) {
    std::string out(1, '"');
    out += key;
    out += "\" ";
    return out += what;
}

std::expected<std::array<double, 3>, std::string> axes(const JsonObject& o, std::string_view key) {
    const JsonValue* v = Member(o, key);
    if (v == nullptr) {
        return std::unexpected(missing(key));
    }
    if (v->Is != JsonValue::Kind::Numbers || v->Numbers.size() != 3) {
        return std::unexpected(wrong(key, "is not three numbers (x, y, z)"));
    }
    return std::array<double, 3>{v->Numbers[0], v->Numbers[1], v->Numbers[2]};
}

std::expected<double, std::string> number(const JsonObject& o, std::string_view key) {
    const JsonValue* v = Member(o, key);
    if (v == nullptr) {
        return std::unexpected(missing(key));
    }
    if (v->Is != JsonValue::Kind::Number) {
        return std::unexpected(wrong(key, "is not a number"));
    }
    return v->Number;
}

// YYYY-MM-DDTHH:MM:SSZ, digits where digits go.
bool isUtcDate(std::string_view d) {
    constexpr std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
    if (d.size() != form.size()) {
        return false;
    }
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (form[i] == 'd' ? (d[i] < '0' || d[i] > '9') : d[i] != form[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string UtcDate(double unix) {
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
    if (std::isfinite(c.Temperature)) {
        put(out, c.Temperature);
    } else {
        out += "null";
    }
    out += ",\n  \"";
    out += DateKey;
    out += "\": \"";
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
    const auto offset = axes(*o, OffsetKey);
    const auto scale = axes(*o, ScaleKey);
    const auto residual = number(*o, ResidualKey);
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
    if (temperature == nullptr) {
        return std::unexpected(missing(TemperatureKey));
    }
    if (temperature->Is == JsonValue::Kind::Number) {
        c.Temperature = temperature->Number;
    } else if (temperature->Is != JsonValue::Kind::Null) {
        return std::unexpected(wrong(TemperatureKey, "is not a number or null"));
    }
    const JsonValue* date = Member(*o, DateKey);
    if (date == nullptr) {
        return std::unexpected(missing(DateKey));
    }
    if (date->Is != JsonValue::Kind::Text || !isUtcDate(date->Text)) {
        return std::unexpected(wrong(DateKey, "is not a UTC date YYYY-MM-DDTHH:MM:SSZ"));
    }
    c.Date = date->Text;
    if (auto why = Implausible(c)) {
        return std::unexpected(*why);
    }
    return c;
}

std::expected<void, std::string> SaveCalibration(const std::string& path, const AccelCalibration& c) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = path + ".XXXXXX";
    const std::string text = CalibrationJson(c);
    posix::Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return std::unexpected(posix::Describe(errno));
    }
    // Readable by the service's user, whoever made it.
    bool ok = ::fchmod(fd.Get(), 0644) == 0 &&
              ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd.Get()) == 0;
    int error = errno;
    fd.Reset();
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::unexpected(posix::Describe(error));
    }
    // The rename itself kept across a power cut.
    const posix::Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d) {
        (void)::fsync(d.Get());
    }
    return {};
}

std::expected<AccelCalibration, std::string> LoadCalibration(const std::string& path) {
    const posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(posix::Describe(errno));
    }
    std::string text;
    std::array<char, 1024> buf{};
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(posix::Describe(errno));
        }
        if (n == 0) {
            break;
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
        if (text.size() > MaxBytes) {
            return std::unexpected("larger than a calibration (" + std::to_string(MaxBytes) +
                                   " bytes at most)");
        }
    }
    return ParseCalibration(text);
}

}  // namespace view
