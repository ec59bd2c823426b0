// From the bytes of the monitor's output to complete four-line groups:
// lines are split off the stream, parsed, and put together in the order the
// monitor prints them (temperature, acceleration, rate, attitude).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/report.hpp"
#include "view/server/input/parse.hpp"

namespace view {

// Each line's first channel in a group, by its kind (temperature,
// acceleration x y z, rate x y z, roll pitch yaw).
inline constexpr std::array<std::size_t, 4> FirstChannel{0, 1, 4, 7};
inline constexpr std::size_t FirstAccel = FirstChannel[static_cast<std::size_t>(LineKind::Accel)];

// One complete group. The texts point into the assembler and stay valid
// until the next line is fed.
struct Group {
    std::uint64_t Tick = 0;  // 1-based count of complete groups
    std::array<double, Channels> Values{};
    std::array<std::string_view, Channels> Texts{};
    // The ten texts in one piece, a comma between each two, when they lie
    // so (the assembler's groups); empty otherwise.
    std::string_view Joined{};
};

// Writes g's ten texts at p, a comma between each two (its Joined in one
// copy when it has it); their end.
char* PutJoined(char* p, const Group& g);

struct Counters {
    std::uint64_t Groups = 0;     // complete groups
    std::uint64_t Malformed = 0;  // lines skipped: not one of the four, or out of place
    std::uint64_t Dropped = 0;    // groups begun but not completed
};

// Puts parsed lines together into groups. Until the first temperature line
// (the view may be attached to a monitor in the middle of a group) other
// well-formed lines are passed over without counting. After that, a line
// that is malformed or out of place is counted and drops the group it
// belongs to; the next temperature line starts afresh.
class GroupAssembler {
public:
    // One line without its line feed; overlong says it was cut because it
    // exceeded the longest line the monitor prints. Returns the group the
    // line completes, or nullptr.
    const Group* Feed(std::string_view line, bool overlong = false);

    // The input has ended: a group still unfinished is dropped.
    void End();

    [[nodiscard]] const Counters& Count() const noexcept { return counters; }

private:
    void drop();
    void store(const Line& line);

    Counters counters;
    bool synced = false;
    std::size_t have = 0;  // lines of the current group so far (0 to 3)
    Group group;
    // The texts of the group being assembled, a comma after each: ten numbers of at most 314
    // characters each.
    std::array<char, Channels * 320> texts{};
    std::size_t used = 0;
};

// Cuts a byte stream into lines. A line longer than the monitor can print is
// passed on once, cut, with overlong set; its rest up to the line feed is
// skipped.
class LineSplitter {
public:
    // Calls onLine(std::string_view line, bool overlong) for each line
    // completed by data, in order, without the line feed.
    template <class OnLine>
    void Feed(std::string_view data, OnLine&& onLine);

    // The stream has ended: an unterminated last line is passed on as
    // overlong (it is cut short) unless it is empty.
    template <class OnLine>
    void End(OnLine&& onLine);

private:
    std::array<char, report::LineCapacity> carry{};
    std::size_t carried = 0;
    bool skipping = false;  // inside an overlong line, until its line feed
};

template <class OnLine>
void LineSplitter::Feed(std::string_view data, OnLine&& onLine) {
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        const std::string_view piece = data.substr(0, nl);
        if (skipping) {
            skipping = nl == std::string_view::npos;
        } else if (carried + piece.size() > carry.size()) {
            onLine(std::string_view(carry.data(), carried), true);
            carried = 0;
            skipping = nl == std::string_view::npos;
        } else if (nl != std::string_view::npos && carried == 0) {
            onLine(piece, false);  // the common case: the whole line is in data
        } else {
            piece.copy(carry.data() + carried, piece.size());
            carried += piece.size();
            if (nl != std::string_view::npos) {
                onLine(std::string_view(carry.data(), carried), false);
                carried = 0;
            }
        }
        if (nl == std::string_view::npos) {
            return;
        }
        data.remove_prefix(nl + 1);
    }
}

template <class OnLine>
void LineSplitter::End(OnLine&& onLine) {
    if (carried > 0 && !skipping) {
        onLine(std::string_view(carry.data(), carried), true);
    }
    carried = 0;
    skipping = false;
}

}  // namespace view
