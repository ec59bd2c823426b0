/*
 * Packs a group's channel texts back to back into one buffer, so they can be read after the group
 * is gone.
 */
#include "view/server/latest.hpp"

namespace view {

void Latest::Set(const Group& g) {
    std::size_t at = 0;
    for (std::size_t c = 0; c < Channels; ++c) {
        start[c] = static_cast<std::uint16_t>(at);
        at += g.Texts[c].copy(text.data() + at, g.Texts[c].size());
    }
    // The extra offset ends the last channel.
    start[Channels] = static_cast<std::uint16_t>(at);
    tick = g.Tick;
}

std::string_view Latest::Text(std::size_t channel) const {
    return {text.data() + start[channel], static_cast<std::size_t>(start[channel + 1] - start[channel])};
}

}  // namespace view
