#include "view/server/outputs/frame.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "view/server/http/hostname.hpp"
#include "view/server/outputs/time_text.hpp"

namespace view {

namespace {

template <class T>
void put(std::string& out, T value) {
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), end);
}

// A bucket's value as JSON: null where JSON has no number. The values were
// printed with two or three decimals, so they go out with at most three
// (trailing zeros dropped), read from an integer count of thousandths: the
// float rounded to the nearest thousandth gives back the printed digits.
// Written from the last digit back, then appended at once.
void putValue(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    const double milli = std::round(static_cast<double>(v) * 1000);
    if (std::fabs(milli) >= 1e15) {
        put(out, v);  // beyond an exact integer count of thousandths
        return;
    }
    const auto n = static_cast<std::int64_t>(milli);
    std::uint64_t left = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
    std::array<char, 24> text;  // filled from its end
    char* const end = text.data() + text.size();
    char* p = end;
    if (std::uint64_t decimals = left % 1000; decimals != 0) {
        int places = 3;
        for (; decimals % 10 == 0; decimals /= 10) {
            --places;
        }
        for (; places > 0; --places, decimals /= 10) {
            *--p = static_cast<char>('0' + decimals % 10);
        }
        *--p = '.';
    }
    left /= 1000;
    do {
        *--p = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left != 0);
    if (n < 0) {
        *--p = '-';
    }
    out.append(p, end);
}

// Unix seconds to the millisecond.
void putTime(std::string& out, double t) {
    std::array<char, 24> buf{};
    out.append(buf.data(), FormatTime(buf, t));
}

void putCounts(std::string& out, const FailureCounts& counts) {
    for (std::size_t r = 0; r < SensorReadings; ++r) {
        out += r == 0 ? '[' : ',';
        put(out, counts[r]);
    }
    out += ']';
}

// A float as the shortest text that reads back as the same float; null where
// JSON has no number.
void putFloat(std::string& out, float v) {
    if (std::isfinite(v)) {
        put(out, v);
    } else {
        out += "null";
    }
}

// A bucket's statistics block: per channel its count of finite values, their
// mean and mean square.
void putSums(std::string& out, const Bucket& b) {
    out += ",[";
    for (std::size_t c = 0; c < Channels; ++c) {
        if (c != 0) {
            out += ',';
        }
        put(out, static_cast<unsigned>(b.Count[c]));
        out += ',';
        putFloat(out, b.Mean[c]);
        out += ',';
        putFloat(out, b.MeanSquare[c]);
    }
    out += ']';
}

// The sensor's health: its state, the reason (static text with nothing to
// escape), the failed reads per reading (temperature, acceleration, rate) in
// total and over the last minute, and the buckets among [from, to) that hold
// failed reads, as [time, temperature, acceleration, rate].
void putHealth(std::string& out, const Judgement& j, const History& history, std::uint64_t from,
               std::uint64_t to) {
    out += R"(,"health":{"state":")";
    out += StateName(j.State);
    out += R"(","reason":")";
    out += j.Reason;
    out += R"(","total":)";
    putCounts(out, j.Total);
    out += R"(,"minute":)";
    putCounts(out, j.LastMinute);
    out += R"(,"unchanged":)";
    if (std::isfinite(j.Unchanged)) {
        put(out, std::round(j.Unchanged * 10) / 10);
    } else {
        out += "null";
    }
    out += R"(,"marks":[)";
    bool first = true;
    for (std::uint64_t i = from; i < to; ++i) {
        const Bucket& b = history.At(i);
        if (b.Failed[0] + b.Failed[1] + b.Failed[2] == 0) {
            continue;
        }
        out += first ? "[" : ",[";
        first = false;
        putTime(out, b.Time);
        for (const std::uint16_t n : b.Failed) {
            out += ',';
            put(out, n);
        }
        out += ']';
    }
    out += "]}";
}

}  // namespace

void AppendMessage(std::string& out, bool reset, const Status& status, const Latest& latest,
                   const History& history, std::uint64_t from, std::uint64_t to) {
    OpenMessage(out, reset, status, latest, history, from, to);
    CloseMessage(out);
}

void CloseMessage(std::string& out) { out += "}\n\n"; }

void OpenMessage(std::string& out, bool reset, const Status& status, const Latest& latest,
                 const History& history, std::uint64_t from, std::uint64_t to) {
    out += "data: {";
    if (reset) {
        out += R"("reset":true,"host":")";
        out += SafeMachineName();  // letters, digits, '-', '.', '_': nothing to escape
        out += "\",";
    }
    out += "\"t\":";
    putTime(out, status.Time);
    out += ",\"groups\":";
    put(out, status.Count.Groups);
    out += ",\"malformed\":";
    put(out, status.Count.Malformed);
    out += ",\"dropped\":";
    put(out, status.Count.Dropped);
    out += status.Ended ? ",\"ended\":true" : ",\"ended\":false";
    putHealth(out, status.Sensor, history, from, to);
    out += ",\"latest\":";
    if (latest.Tick() == 0) {
        out += "null";
    } else {
        out += "{\"tick\":";
        put(out, latest.Tick());
        out += ",\"v\":[";
        for (std::size_t c = 0; c < Channels; ++c) {
            out += c == 0 ? "\"" : ",\"";
            out += latest.Text(c);  // digits, '.', '-', nan, inf: nothing to escape
            out += '"';
        }
        out += "]}";
    }
    out += ",\"bucket\":";
    put(out, from);
    out += ",\"b\":[";
    for (std::uint64_t i = from; i < to; ++i) {
        const Bucket& b = history.At(i);
        out += i == from ? "[" : ",[";
        putTime(out, b.Time);
        for (std::size_t c = 0; c < Channels; ++c) {
            out += ',';
            putValue(out, b.Min[c]);
            out += ',';
            putValue(out, b.Max[c]);
        }
        putSums(out, b);
        out += ']';
    }
    out += ']';
}

}  // namespace view
