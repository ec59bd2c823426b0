/*
 * Formats each group as one row of text and pushes it into the ring, dropping rows while there is
 * no room. Offer carries its state from call to call, so that a stretch of lost rows prints one
 * line at its start and one at its end.
 */
#include "view/server/record_feed.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace view {

namespace {

char* put(char* p, char* end, std::uint64_t n) { return std::to_chars(p, end, n).ptr; }

void say(const std::string& line) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

std::size_t FormatRow(std::span<char, MaxRowBytes> out, const Group& g, double unix) {
    char* const begin = out.data();
    char* const end = begin + out.size();
    char* p = begin + FormatTime(out.first<24>(), unix);
    *p++ = ',';
    p = put(p, end, g.Tick);
    for (const std::string_view text : g.Texts) {
        *p++ = ',';
        p = std::copy(text.begin(), text.end(), p);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - begin);
}

void RecordFeed::Offer(const Group& g, double unix) {
    const std::size_t n = FormatRow(row, g, unix);
    // While dropping, rows are refused until a quarter of the ring is free; otherwise a nearly
    // full ring would switch back and forth and print each time.
    if ((!dropping || ring.Free() >= ring.Capacity() / 4) && ring.Push(std::string_view(row.data(), n))) {
        if (dropping) {
            dropping = false;
            say("view: recording resumed after " + std::to_string(dropped - droppedSince) +
                " rows dropped\n");
        }
        return;
    }
    if (!dropping) {
        dropping = true;
        // The total before this stretch: if it is 500 here and 620 on resuming, 120 rows are
        // reported.
        droppedSince = dropped;
        say("view: recording behind (the disk is slow): rows are dropped until it catches up\n");
    }
    ++dropped;
}

}  // namespace view
