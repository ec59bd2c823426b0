#include "view/server/input/intake.hpp"

#include <algorithm>
#include <cstdint>

namespace view {

namespace {

// A group's arrival time is spread over the time since the previous read, at
// most this long a group, so the plots do not show the batching.
constexpr double MaxSpreadPerGroup = 0.01;

// The line feeds in data, counted a byte-sized block at a time (which the
// compiler makes a few vector steps a block).
std::size_t countLines(std::string_view data) {
    constexpr std::size_t block = 255;
    std::size_t n = 0;
    for (std::size_t at = 0; at < data.size(); at += block) {
        const std::size_t end = std::min(data.size(), at + block);
        std::uint8_t k = 0;
        for (std::size_t i = at; i < end; ++i) {
            k = static_cast<std::uint8_t>(k + (data[i] == '\n' ? 1 : 0));
        }
        n += k;
    }
    return n;
}

}  // namespace

void Intake::Open(double now) {
    if (!started) {
        health.Open(now);
        started = true;
    }
}

void Intake::Feed(std::string_view data, double now) {
    const auto lines = static_cast<double>(countLines(data));
    const double expected = std::max(1.0, lines / 4);
    const double spread = std::min(lastRead > 0 ? now - lastRead : 0, expected * MaxSpreadPerGroup);
    double k = 0;
    splitter.Feed(data, [&](std::string_view line, bool overlong) {
        if (const Group* g = assembler.Feed(line, overlong)) {
            k = std::min(k + 1, expected);
            const double at = now - spread * (1 - k / expected);
            view::Feed(analyses, *g,
                       Arrival{.Time = at, .Unix = at + unixOffset, .Failed = health.Feed(*g, at)});
        }
    });
    lastRead = now;
}

void Intake::End() {
    splitter.End([&](std::string_view line, bool overlong) { assembler.Feed(line, overlong); });
    assembler.End();
    view::Finish(analyses);
    health.End();
    ended = true;
}

Status Intake::StatusAt(double now) const {
    return {.Time = now + unixOffset, .Count = assembler.Count(), .Ended = ended, .Sensor = health.At(now)};
}

}  // namespace view
