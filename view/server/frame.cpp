/*
 * Builds the live stream's messages as text, appending straight to the caller's buffer. Latest
 * packs one group's channel texts into a fixed array, which AppendMessage quotes unchanged, while
 * counters, times and bucket limits are formatted with to_chars, which ignores the locale.
 */
#include "view/server/frame.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace view {

// Texts are laid end to end without separators: "1.5" then "-2" gives starts 0, 3 and 5. Together
// they must fit in text.
void Latest::Set(const Group& g) {
    std::size_t at = 0;
    for (std::size_t c = 0; c < Channels; ++c) {
        start[c] = static_cast<std::uint16_t>(at);
        at += g.Texts[c].copy(text.data() + at, g.Texts[c].size());
    }
    // The extra entry closes the last channel, so Text needs no special case for it.
    start[Channels] = static_cast<std::uint16_t>(at);
    tick = g.Tick;
}

// The view points into this object and changes meaning at the next Set. Before the first Set all
// offsets are 0, so it is empty.
std::string_view Latest::Text(std::size_t channel) const {
    return {text.data() + start[channel], static_cast<std::size_t>(start[channel + 1] - start[channel])};
}

namespace {

template <class T>
void put(std::string& out, T value) {
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), end);
}

// A float in its shortest exact form; null where JSON has no number.
void putValue(std::string& out, float v) {
    if (std::isfinite(v)) {
        put(out, v);
    } else {
        out += "null";
    }
}

// Unix seconds to the millisecond.
void putTime(std::string& out, double t) {
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), t, std::chars_format::fixed, 3);
    out.append(buf.data(), end);
}

}  // namespace

void AppendMessage(std::string& out, bool reset, const Status& status, const Latest& latest,
                   const History& history, std::uint64_t from, std::uint64_t to) {
    out += "data: {";
    if (reset) {
        out += "\"reset\":true,";
    }
    out += "\"t\":";
    putTime(out, status.Time);
    out += ",\"groups\":";
    put(out, status.Count.Groups);
    out += ",\"malformed\":";
    put(out, status.Count.Malformed);
    out += ",\"dropped\":";
    put(out, status.Count.Dropped);
    out += ",\"rate\":";
    // Rounded to a tenth: 99.94 is sent as 99.9 and 99.96 as 100.
    put(out, std::round(status.Rate * 10) / 10);
    out += status.Ended ? ",\"ended\":true" : ",\"ended\":false";
    out += ",\"latest\":";
    // Tick 0 means no group has arrived, so null is sent instead of a list of empty texts.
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
    // The number of the first bucket is sent even when the list after it is empty, as it is when
    // from equals to.
    put(out, from);
    out += ",\"b\":[";
    // Each bucket is a flat list: its time, then minimum and maximum for each channel in turn, 1 +
    // 2 * Channels entries.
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
        out += ']';
    }
    // The blank line ends the event; without it the browser would go on waiting for more of the
    // same message.
    out += "]}\n\n";
}

}  // namespace view
