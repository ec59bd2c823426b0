// The latest complete group as the monitor printed it: what the live
// messages and /metrics show as the current readings. A group sink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "view/server/groups.hpp"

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

}  // namespace view
