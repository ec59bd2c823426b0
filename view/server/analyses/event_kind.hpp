// What an event is about (--events): the kinds, and their names in file
// names, /events.json and /metrics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace view {

enum class EventKind : std::uint8_t { Shock, Failing, Frozen, Stalled, Ended };

inline constexpr std::array<std::string_view, 5> EventKindNames{"shock", "failing", "frozen", "stalled",
                                                                "ended"};

constexpr std::string_view Name(EventKind k) { return EventKindNames[static_cast<std::size_t>(k)]; }

}  // namespace view
