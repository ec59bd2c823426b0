// The messages of the live stream (/events, Server-Sent Events): one JSON
// object a message with the input's health, the latest values as printed and
// the buckets a client has not seen yet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "view/server/groups.hpp"
#include "view/server/health.hpp"
#include "view/server/history.hpp"

namespace view {

// The latest complete group's texts, kept beyond the assembler's next line.
class Latest {
public:
    void Set(const Group& g);
    [[nodiscard]] std::uint64_t Tick() const noexcept { return tick; }  // 0 before the first group
    [[nodiscard]] std::string_view Text(std::size_t channel) const;

private:
    std::uint64_t tick = 0;
    std::array<char, Channels * 320> text{};
    std::array<std::uint16_t, Channels + 1> start{};  // text[start[c], start[c + 1]) is channel c
};

struct Status {
    double Time = 0;  // Unix seconds
    Counters Count;
    double Rate = 0;  // groups per second over the last second
    bool Ended = false;
    Judgement Sensor{};  // the sensor's health
};

// Appends one message, "data: {...}\n\n", carrying buckets [from, to) of
// history. reset marks a connection's first message.
void AppendMessage(std::string& out, bool reset, const Status& status, const Latest& latest,
                   const History& history, std::uint64_t from, std::uint64_t to);

}  // namespace view
