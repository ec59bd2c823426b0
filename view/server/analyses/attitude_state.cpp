/*
 * Keeps the learned gyroscope offset model across restarts as one small JSON file in a state
 * directory. Saving formats the model as text, writes it to a hidden file and renames that over
 * the real one. Loading reads the file back and parses it with a small key search instead of a
 * full JSON parser, so writer and reader depend on the same key names. Failures come back as text
 * for the caller, and a missing file counts as a normal first start.
 */
#include "view/server/analyses/attitude_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace view {

namespace {

// Writes the shortest text that reads back as the same double, so a save and load loses nothing.
// That form needs at most 24 characters, so the buffer cannot run out.
void put(std::string& out, double v) {
    std::array<char, 32> buf{};
    out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

void putAxes(std::string& out, const Axes& v) {
    out += '[';
    for (std::size_t a = 0; a < 3; ++a) {
        if (a > 0) {
            out += ',';
        }
        put(out, v[a]);
    }
    out += ']';
}

// The text after "key": with its blanks skipped; empty when the key is missing.
std::string_view after(std::string_view text, std::string_view key) {
    // The quotes are part of the search, so "rate" does not match inside "rate_temperature". Only
    // the first occurrence is tried, and the result runs on to the end of the text, not just to
    // the end of the value.
    std::string quoted(1, '"');
    quoted += key;
    quoted += '"';
    std::size_t at = text.find(quoted);
    if (at == std::string_view::npos) {
        return {};
    }
    at = text.find_first_not_of(" \t\r\n", at + quoted.size());
    if (at == std::string_view::npos || text[at] != ':') {
        return {};
    }
    at = text.find_first_not_of(" \t\r\n", at + 1);
    return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

// A finite number at the start of text, and what follows it.
std::optional<double> number(std::string_view& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also accepts "nan" and "inf", which is why finiteness is checked apart from the
    // error code.
    if (ec != std::errc{} || !std::isfinite(v)) {
        return std::nullopt;
    }
    // Consumes the digits, so that axes() can go on with the separator behind them.
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return v;
}

// Reads exactly three numbers: for "[1, 2, 3]" it expects a comma after 1 and 2 and the bracket
// after 3. Fewer or more elements give nothing.
std::optional<Axes> axes(std::string_view text) {
    Axes v{};
    if (text.empty() || text[0] != '[') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    for (std::size_t a = 0; a < 3; ++a) {
        // With nothing but blanks left the search returns npos, and the minimum turns that into
        // removing the whole text; number() then fails on the empty rest.
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
        const auto n = number(text);
        if (!n) {
            return std::nullopt;
        }
        v[a] = *n;
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
        if (text.empty() || text[0] != (a < 2 ? ',' : ']')) {
            return std::nullopt;
        }
        text.remove_prefix(1);
    }
    return v;
}

// Reads errno, so call it before anything else that may set it.
std::string lastError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// The key names must stay those ParseAttitudeState looks up. "saved" is written in whole seconds
// and is not read back.
std::string AttitudeStateJson(const GyroBias& b, double savedAt) {
    std::string out = R"({"saved":)";
    put(out, std::round(savedAt));
    out += R"(,"gyro_bias":{"blocks":)";
    put(out, static_cast<double>(b.Blocks));
    out += R"(,"weight":)";
    put(out, b.Weight);
    out += R"(,"temperature":)";
    put(out, b.Temp);
    out += R"(,"temperature_squared":)";
    put(out, b.TempSquared);
    out += R"(,"rate":)";
    putAxes(out, b.Rate);
    out += R"(,"rate_temperature":)";
    putAxes(out, b.RateTemp);
    out += "}}\n";
    return out;
}

// All or nothing: a model is returned only when every value is there, so a caller cannot get a
// half-filled one. Keys are found by name, so their order inside gyro_bias does not matter.
std::expected<GyroBias, std::string> ParseAttitudeState(std::string_view text) {
    const std::string_view model = after(text, "gyro_bias");
    if (model.empty() || model[0] != '{') {
        return std::unexpected("no gyro_bias");
    }
    GyroBias b;
    for (const auto& [key, into] : {std::pair{"weight", &b.Weight}, std::pair{"temperature", &b.Temp},
                                    std::pair{"temperature_squared", &b.TempSquared}}) {
        std::string_view at = after(model, key);
        const auto v = number(at);
        if (!v) {
            return std::unexpected(std::string("no number for ") + key);
        }
        *into = *v;
    }
    std::string_view blocksAt = after(model, "blocks");
    const auto blocks = number(blocksAt);
    const auto rate = axes(after(model, "rate"));
    const auto rateTemp = axes(after(model, "rate_temperature"));
    // Blocks and weight say how much was learned, so a negative one is refused like a missing
    // value.
    if (!blocks || *blocks < 0 || !rate || !rateTemp || b.Weight < 0) {
        return std::unexpected("its gyro_bias is incomplete");
    }
    b.Blocks = static_cast<std::uint64_t>(*blocks);
    b.Rate = *rate;
    b.RateTemp = *rateTemp;
    return b;
}

std::expected<void, std::string> SaveAttitudeState(const std::string& dir, const GyroBias& b,
                                                   double savedAt) {
    const std::string path = dir + "/" + std::string(AttitudeStateFile);
    // In the same directory as the real file, because a rename replaces a file in one step only
    // within a file system. A reader therefore finds the old state or the new one.
    const std::string hidden = dir + "/." + std::string(AttitudeStateFile) + ".new";
    const std::string text = AttitudeStateJson(b, savedAt);
    // O_TRUNC clears what an interrupted save may have left under this name.
    const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(lastError(hidden));
    }
    // Not synced: a file replaced by a rename is written out before the
    // rename on the file systems a board runs (ext4's replace-by-rename),
    // and a file found torn after a power cut is told at the next start,
    // which begins afresh. A sync here would hold the loop.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(hidden.c_str(), path.c_str()) != 0) {
        // The message is built before the unlink, which may set errno itself.
        const std::string error = lastError(path);
        ::unlink(hidden.c_str());
        return std::unexpected(error);
    }
    return {};
}

std::expected<std::optional<GyroBias>, std::string> LoadAttitudeState(const std::string& dir) {
    const std::string path = dir + "/" + std::string(AttitudeStateFile);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file yet is an empty optional, not an error, so the caller can tell a first start
        // from a state that cannot be read.
        if (errno == ENOENT) {
            return std::optional<GyroBias>{};
        }
        return std::unexpected(lastError(path));
    }
    std::string text;
    std::array<char, 4096> buf{};
    // Stops once 65,536 bytes are held, so an unexpectedly large file cannot fill the memory.
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0 && text.size() < 65536;) {
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto parsed = ParseAttitudeState(text);
    if (!parsed) {
        return std::unexpected(path + ": " + parsed.error());
    }
    return std::optional<GyroBias>{*parsed};
}

}  // namespace view
