/*
 * Feeds printed monitor output through view::LineSplitter and view::GroupAssembler and checks
 * which groups come out and how the faulty lines are counted. The splitter cuts bytes into lines
 * and hands each to a callback, which feeds the assembler; Feed returns a group once the fourth
 * line of a temperature, acceleration, rate and attitude sequence is in, and null otherwise. At
 * the end the splitter must be ended before the assembler, because ending it can still deliver a
 * last line.
 */
#include "view/server/input/groups.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The four lines keep their newlines, so that they can be joined into a stream as they stand. A
// test that calls the assembler directly has to cut the newline off first.
const std::string T = "Temp :  25.50 \u00b0C\n";
const std::string A = "Accel: X=   0.000  Y=  -0.000  Z=   9.807\n";
const std::string G = "Gyro : X=   0.017  Y=   0.000  Z=  -3.142\n";
const std::string R = "Roll:   1.00\u00b0, Pitch: -90.00\u00b0, Yaw: 180.00\u00b0\n";
const std::string Group4 = T + A + G + R;

// Ticks holds the number of each finished group in order. Dropped groups use up no number: after
// one dropped and one good group it is {1}.
struct Result {
    std::vector<std::uint64_t> Ticks;
    view::Counters Count;
};

// Feeds the stream in pieces of the given size, then ends it.
Result run(const std::string& stream, std::size_t piece = 4096) {
    view::LineSplitter splitter;
    view::GroupAssembler assembler;
    Result r;
    const auto onLine = [&](std::string_view line, bool overlong) {
        if (const view::Group* g = assembler.Feed(line, overlong)) {
            r.Ticks.push_back(g->Tick);
        }
    };
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        splitter.Feed(std::string_view(stream).substr(at, piece), onLine);
    }
    // Hands over a last line that has no newline. "Accel: X=  " at the end of the input reaches
    // the assembler only here, and counts as malformed and drops its group; ending the assembler
    // first would count the group before its bad line was seen.
    splitter.End(onLine);
    assembler.End();
    r.Count = assembler.Count();
    return r;
}

TEST(Groups, FourLinesInOrderMakeAGroupWithTheTextsAsPrinted) {
    view::GroupAssembler assembler;
    const view::Group* g = nullptr;
    for (const std::string& line : {T, A, G, R}) {
        EXPECT_EQ(g, nullptr);
        g = assembler.Feed(std::string_view(line).substr(0, line.size() - 1));
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Tick, 1U);
    const std::array<std::string_view, view::Channels> want{"25.50", "0.000",  "-0.000", "9.807",  "0.017",
                                                            "0.000", "-3.142", "1.00",   "-90.00", "180.00"};
    EXPECT_EQ(g->Texts, want);
    EXPECT_EQ(g->Joined, "25.50,0.000,-0.000,9.807,0.017,0.000,-3.142,1.00,-90.00,180.00");
    EXPECT_EQ(g->Values[9], 180.0);

    // The next group's texts, as long as they are, in the same piece anew.
    const std::string wide = "Accel: X=-1234.500  Y=   0.000  Z=   9.807";
    for (const std::string& line : {T, wide + "\n", G, R}) {
        g = assembler.Feed(std::string_view(line).substr(0, line.size() - 1));
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Joined, "25.50,-1234.500,0.000,9.807,0.017,0.000,-3.142,1.00,-90.00,180.00");
}

TEST(Groups, StreamsWithFaults) {
    struct Case {
        const char* Name;
        std::string Stream;
        std::vector<std::uint64_t> Ticks;
        view::Counters Want;
    };
    // With 5000 digits the line is longer than one 4096-byte piece, yet it must count as one
    // malformed line and not as several.
    const std::string longLine = "Temp : " + std::string(5000, '1') + ".00 \u00b0C\n";
    // A fault is counted once. In T, A, A, G, R the second A is malformed and drops the group, and
    // the G and R left over count as nothing, just as they do when the stream starts in the middle
    // of a group.
    const std::vector<Case> cases{
        {"clean", Group4 + Group4, {1, 2}, {.Groups = 2}},
        {"attached in the middle of a group", G + R + Group4, {1}, {.Groups = 1}},
        {"a malformed line drops its group",
         T + A + "Gyro : garbage\n" + R + Group4,
         {1},
         {.Groups = 1, .Malformed = 1, .Dropped = 1}},
        {"a line out of order", T + G + A + R + Group4, {1}, {.Groups = 1, .Malformed = 1, .Dropped = 1}},
        {"a lost line: the next temperature starts afresh", T + A + Group4, {1}, {.Groups = 1, .Dropped = 1}},
        {"a repeated line", T + A + A + G + R + Group4, {1}, {.Groups = 1, .Malformed = 1, .Dropped = 1}},
        {"an overlong line", T + longLine + Group4, {1}, {.Groups = 1, .Malformed = 1, .Dropped = 1}},
        {"garbage before anything", "\xff\xfe binary\n" + Group4, {1}, {.Groups = 1, .Malformed = 1}},
        {"the input ends in a group", Group4 + T + A, {1}, {.Groups = 1, .Dropped = 1}},
        {"the input ends in a line",
         Group4 + T + "Accel: X=  ",
         {1},
         {.Groups = 1, .Malformed = 1, .Dropped = 1}},
        {"blank lines", Group4 + "\n\n" + Group4, {1, 2}, {.Groups = 2, .Malformed = 2}},
    };
    for (const Case& c : cases) {
        const Result r = run(c.Stream);
        EXPECT_EQ(r.Ticks, c.Ticks) << c.Name;
        EXPECT_EQ(r.Count.Groups, c.Want.Groups) << c.Name;
        EXPECT_EQ(r.Count.Malformed, c.Want.Malformed) << c.Name;
        EXPECT_EQ(r.Count.Dropped, c.Want.Dropped) << c.Name;
    }
}

// However the bytes arrive, the same lines come out.
TEST(Groups, ReadsTheSameWhateverTheReadSizes) {
    // The leading G is skipped, "bad" drops the group that T began, and three whole groups remain.
    const std::string stream = G + Group4 + T + "bad\n" + Group4 + Group4;
    const Result whole = run(stream);
    EXPECT_EQ(whole.Ticks.size(), 3U);
    for (std::size_t piece = 1; piece <= 64; ++piece) {
        const Result r = run(stream, piece);
        EXPECT_EQ(r.Ticks, whole.Ticks) << piece;
        EXPECT_EQ(r.Count.Malformed, whole.Count.Malformed) << piece;
        EXPECT_EQ(r.Count.Dropped, whole.Count.Dropped) << piece;
    }
}

}  // namespace
