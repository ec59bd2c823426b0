// The latest complete group as the monitor printed it: what the live
// messages, /metrics and the MQTT state show as the current readings. An
// analysis (analysis.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <span>

#include "view/server/analyses/analysis.hpp"
#include "view/server/input/groups.hpp"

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
    std::array<std::uint16_t, Channels + 1> start{};  // text[start[c], start[c + 1] - 1) is channel c
};

inline void Take(Latest& l, const Group& g, const Arrival& /*at*/) { l.Set(g); }
// Each reading's latest value, in its exported unit (NaN before the first group).
void WriteMetrics(MetricsWriter& w, const Latest& l, const Moment& m);
// Each channel's latest value, as printed, under its key (readings.hpp).
void WriteState(JsonWriter& w, const Latest& l, const Moment& m);
// A sensor a channel.
std::span<const Entity> EntitiesOf(const Latest& /*unused*/);

}  // namespace view
