/*
 * Builds a group from four parsed lines in fixed order; have both counts the lines stored and
 * gives the kind expected next. Texts are copied into one buffer, so a finished group no longer
 * depends on the lines fed. After a malformed or misplaced line nothing is stored until the next
 * temperature line.
 */
#include "view/server/input/groups.hpp"

#include <algorithm>

namespace view {

char* PutJoined(char* p, const Group& g) {
    if (!g.Joined.empty()) {
        return std::copy(g.Joined.begin(), g.Joined.end(), p);
    }
    for (std::size_t c = 0; c < Channels; ++c) {
        if (c > 0) {
            *p++ = ',';
        }
        p = std::copy(g.Texts[c].begin(), g.Texts[c].end(), p);
    }
    return p;
}

void GroupAssembler::drop() {
    if (have > 0) {
        ++counters.Dropped;
    }
    have = 0;
    used = 0;
}

void GroupAssembler::store(const Line& line) {
    const std::size_t first = FirstChannel[static_cast<std::size_t>(line.Kind)];
    for (std::size_t k = 0; k < line.Count; ++k) {
        const std::string_view text = line.Numbers[k].Text;
        text.copy(texts.data() + used, text.size());
        group.Texts[first + k] = std::string_view(texts.data() + used, text.size());
        group.Values[first + k] = line.Numbers[k].Value;
        used += text.size();
        texts[used++] = ',';
    }
    ++have;
}

const Group* GroupAssembler::Feed(std::string_view text, bool overlong) {
    const auto line = overlong ? std::nullopt : ParseLine(text);
    if (!line) {
        ++counters.Malformed;
        drop();
        synced = false;
        return nullptr;
    }
    // Starts a group wherever it comes: with two lines already stored, that is one more Dropped
    // and none Malformed.
    if (line->Kind == LineKind::Temp) {
        drop();
        synced = true;
    } else if (static_cast<std::size_t>(line->Kind) != have) {
        if (synced) {
            ++counters.Malformed;
            drop();
            synced = false;
        }
        return nullptr;
    }
    store(*line);
    if (have < 4) {
        return nullptr;
    }
    // Leaves out the comma that store puts after the last number.
    group.Joined = std::string_view(texts.data(), used - 1);
    have = 0;
    used = 0;
    group.Tick = ++counters.Groups;
    return &group;
}

void GroupAssembler::End() { drop(); }

}  // namespace view
