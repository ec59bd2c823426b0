#include "view/server/files/record_feed.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "view/server/outputs/fixed_text.hpp"

namespace view {

namespace {

char* put(char* p, char* end, std::uint64_t n) { return std::to_chars(p, end, n).ptr; }

void say(const std::string& line) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// The rest of a row after its time: ",tick,texts[,corrected]\n" from p on;
// its end.
char* putRest(char* p, char* end, const Group& g, const CorrectedDegrees* corrected) {
    *p++ = ',';
    p = put(p, end, g.Tick);
    for (const std::string_view text : g.Texts) {
        *p++ = ',';
        p = std::copy(text.begin(), text.end(), p);
    }
    if (corrected != nullptr) {
        for (const double degrees : *corrected) {
            *p++ = ',';
            if (std::isfinite(degrees)) {
                p = PutFixedDecimals(p, degrees, 2);
            }
        }
    }
    *p++ = '\n';
    return p;
}

}  // namespace

std::size_t FormatRow(std::span<char, MaxRowBytes> out, const Group& g, double unix,
                      const CorrectedDegrees* corrected) {
    char* const begin = out.data();
    char* const p = putRest(begin + FormatTime(out.first<24>(), unix), begin + out.size(), g, corrected);
    return static_cast<std::size_t>(p - begin);
}

// FormatRow's row, its whole seconds written only when they change (once in
// a thousand rows): their text stays at the start of the row from one row to
// the next.
void RecordFeed::Offer(const Group& g, double unix, const CorrectedDegrees& corrected) {
    char* const begin = row.data();
    const std::uint64_t ms = UnixMillis(unix);
    if (ms / 1000 != rowSecond || secondsLength == 0) {
        rowSecond = ms / 1000;
        char* const point = put(begin, begin + 24, rowSecond);
        *point = '.';
        secondsLength = static_cast<std::size_t>(point + 1 - begin);
    }
    const auto n = static_cast<std::size_t>(
        putRest(PutMillis(begin + secondsLength, ms), begin + row.size(), g, &corrected) - begin);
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
        droppedSince = dropped;
        say("view: recording behind (the disk is slow): rows are dropped until it catches up\n");
    }
    ++dropped;
}

}  // namespace view
