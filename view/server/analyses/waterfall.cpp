/*
 * Keeps the newest spectra as rows of a fixed ring and writes them out as one event of a text
 * stream. A new row takes the slot at Next, which holds the oldest once the ring is full. Bins and
 * Step apply to all the rows held, so a spectrum of another size empties the ring first; the
 * writer relies on this to read every row at one width.
 */
#include "view/server/analyses/waterfall.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "view/server/analyses/psd_level.hpp"
#include "view/server/outputs/time_text.hpp"

namespace view {

// Rounded up, so bins left over get a column: 513 bins at 2 a column make (513 + 1) / 2 = 257, the
// last holding bin 512 alone.
std::size_t WaterfallColumns(const Waterfall& w) { return (w.Bins + w.Step - 1) / w.Step; }

void AddWaterfallRow(Waterfall& w, std::span<const std::span<const float>> axes, double binWidth,
                     double unix) {
    // The first axis sets the count, and the sums below index the others by it: none may be
    // shorter.
    const std::size_t bins = axes.empty() ? 0 : axes.front().size();
    if (bins != w.Bins) {
        w.Count = 0;
        w.Next = 0;
        w.Bins = bins;
        w.Step = 1;
        while (WaterfallColumns(w) > Waterfall::MaxColumns) {
            w.Step *= 2;
        }
    }
    std::int16_t* row = w.Levels.data() + w.Next * Waterfall::MaxColumns;
    const std::size_t columns = WaterfallColumns(w);
    for (std::size_t c = 0; c < columns; ++c) {
        double top = 0;
        for (std::size_t k = c * w.Step; k < std::min(bins, (c + 1) * w.Step); ++k) {
            double sum = 0;
            for (const auto& psd : axes) {
                sum += static_cast<double>(psd[k]);
            }
            top = std::max(top, sum);
        }
        row[c] = PsdLevel(top);
    }
    w.Times[w.Next] = unix;
    w.BinWidth = binWidth;
    w.Next = (w.Next + 1) % Waterfall::Rows;
    w.Count = std::min(w.Count + 1, Waterfall::Rows);
}

void AppendWaterfallMessage(std::string& out, const Waterfall& w) {
    if (w.Count == 0) {
        return;
    }
    std::array<char, 32> buf{};
    const auto put = [&](auto v) {
        out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
    };
    // Rows is added before Count is taken away so that the unsigned difference cannot wrap. With 5
    // rows and Next at 5 this gives slot 0; with the ring full it gives Next itself.
    const std::size_t oldest = (w.Next + Waterfall::Rows - w.Count) % Waterfall::Rows;
    out += "event: waterfall\ndata: {\"df\":";
    out.append(
        buf.data(),
        std::to_chars(buf.data(), buf.data() + buf.size(), w.BinWidth, std::chars_format::general, 6).ptr);
    out += ",\"bins\":";
    put(w.Bins);
    out += ",\"step\":";
    put(w.Step);
    out += ",\"times\":[";
    for (std::size_t r = 0; r < w.Count; ++r) {
        if (r != 0) {
            out += ',';
        }
        std::array<char, 24> time{};
        out.append(time.data(), FormatTime(time, w.Times[(oldest + r) % Waterfall::Rows]));
    }
    out += "],\"rows\":[";
    const std::size_t columns = WaterfallColumns(w);
    for (std::size_t r = 0; r < w.Count; ++r) {
        out += r == 0 ? "[" : ",[";
        const std::int16_t* row = w.Levels.data() + (oldest + r) % Waterfall::Rows * Waterfall::MaxColumns;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c != 0) {
                out += ',';
            }
            put(row[c]);
        }
        out += ']';
    }
    out += "]}\n\n";
}

}  // namespace view
