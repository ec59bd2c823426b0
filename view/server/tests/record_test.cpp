// The loop's side of the recording and the policies the writer follows:
// the ring, the rows' format, the files' names, rotation and cap, and the
// Range field of downloads.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <string>
#include <vector>

#include "view/server/files/record_feed.hpp"
#include "view/server/files/recording_files.hpp"
#include "view/server/files/row_ring.hpp"
#include "view/server/http/byte_range.hpp"

namespace {

using view::ByteRange;
using view::RangeKind;

// Peek shows one unbroken piece, so bytes that run across the ring's end take two rounds. The
// piece is copied before Pop, which gives its space back to the producer.
std::string drain(view::RowRing& ring) {
    std::string out;
    for (auto piece = ring.Peek(); !piece.empty(); piece = ring.Peek()) {
        out.append(piece.data(), piece.size());
        ring.Pop(piece.size());
    }
    return out;
}

// Rows go in whole or not at all, and come out in order across the ring's
// end, however the consumer takes them.
TEST(RowRing, RowsGoInWholeAndComeOutInOrderAcrossTheEnd) {
    view::RowRing ring(64);
    EXPECT_TRUE(ring.Push(std::string(40, 'a')));
    EXPECT_FALSE(ring.Push(std::string(25, 'b')));  // 24 left: refused, nothing of it kept
    // Fits exactly: 40 + 24 = 64. Had any of the refused 25 bytes stayed behind, this push would
    // fail or the text drained below would differ.
    EXPECT_TRUE(ring.Push(std::string(24, 'c')));
    EXPECT_FALSE(ring.Push("d"));
    EXPECT_EQ(drain(ring), std::string(40, 'a') + std::string(24, 'c'));

    std::string expected;
    for (int i = 0; i < 50; ++i) {  // wraps many times, partial pops in between
        const std::string row = "row " + std::to_string(i) + "\n";
        ASSERT_TRUE(ring.Push(row));
        expected += row;
        // Two rows go in between pops. At i = 1, 5, 9 half of the piece is taken, which can leave
        // a row cut in the middle; at i = 3, 7, 11 the whole piece goes, which still leaves bytes
        // behind when the content wraps.
        if (i % 2 == 1) {  // takes half of what it sees, or all of it
            const std::size_t n = ring.Peek().size();
            const std::size_t take = i % 4 == 1 ? n / 2 : n;
            // The piece may be shorter than what is stored, so it is compared with the front of
            // expected, and the same count is then removed from both sides.
            EXPECT_EQ(std::string(ring.Peek().data(), take), expected.substr(0, take));
            ring.Pop(take);
            expected.erase(0, take);
        }
    }
    EXPECT_EQ(drain(ring), expected);
    EXPECT_TRUE(ring.Push(std::string(64, 'e')));  // empty again: the whole capacity
}

// The rows of the records in the ring, as the writer makes them.
std::string rowsOf(view::RowRing& ring) {
    // Drained in full before decoding, since a record may be cut in two by the ring's end and
    // RecordBytes needs it in one piece.
    const std::string bytes = drain(ring);
    std::string rows;
    // One RowText serves the whole run of records, as the seconds' text is made anew only when the
    // second changes; a fresh one for each record would not test that.
    view::RowText text;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t n = view::RowText::RecordBytes(rest);
        EXPECT_GT(n, 0U);
        EXPECT_LE(n, rest.size());
        // The expectations above report but do not stop. Without this break a size of 0 would loop
        // for ever, and one beyond the rest would make remove_prefix undefined.
        if (n == 0 || n > rest.size()) {
            break;
        }
        text.Append(rows, rest.substr(0, n));
        rest.remove_prefix(n);
    }
    return rows;
}

// Joined is left unset, which gives the case of texts lying apart; a test that wants them in one
// piece sets it itself.
view::Group groupOf(std::uint64_t tick, const std::array<std::string, view::Channels>& texts) {
    view::Group g{.Tick = tick};
    for (std::size_t c = 0; c < view::Channels; ++c) {
        g.Texts[c] = texts[c];
    }
    return g;
}

TEST(RecordFeed, ARowIsTheTimeInMillisecondsTheTickAndTheTextsAsPrinted) {
    const std::array<std::string, view::Channels> texts{"25.00", "-0.012", "nan",     "9.807", "-inf",
                                                        "0.000", "1.5",    "-179.99", "0.00",  "360.00"};
    std::array<char, view::MaxRowBytes> buf{};
    struct Case {
        double Unix;
        std::string Time;
    };
    // Times are rounded to the millisecond, not cut: .9996 carries into the next second and gives
    // 1766029801.000. The three decimals are kept, so 5.05 becomes 5.050.
    const std::vector<Case> cases{
        {1766029800.1234, "1766029800.123"}, {1766029800.9996, "1766029801.000"}, {5.05, "5.050"}};
    for (const auto& c : cases) {
        const std::size_t n = view::FormatRow(buf, groupOf(42, texts), c.Unix);
        EXPECT_EQ(std::string(buf.data(), n),
                  c.Time + ",42,25.00,-0.012,nan,9.807,-inf,0.000,1.5,-179.99,0.00,360.00\n");
    }
}

// A recording's row goes on with the corrected roll, pitch and yaw in
// degrees as the monitor prints its own, empty while they are unknown.
TEST(RecordFeed, ARecordingsRowEndsWithTheCorrectedAngles) {
    const std::array<std::string, view::Channels> texts{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    std::array<char, view::MaxRowBytes> buf{};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        view::CorrectedDegrees Angles;
        std::string End;
    };
    // Two decimals, rounded: -179.999 becomes -180.00. Unknown angles leave their commas in place,
    // so the number of columns stays the same.
    for (const Case& c :
         {Case{{30.004, -10.005, -179.999}, ",30.00,-10.01,-180.00\n"}, Case{{nan, nan, nan}, ",,,\n"}}) {
        const std::size_t n = view::FormatRow(buf, groupOf(7, texts), 5, &c.Angles);
        EXPECT_EQ(std::string(buf.data(), n), "5.000,7,1,2,3,4,5,6,7,8,9,10" + c.End);
    }
}

// The rows the writer makes of the feed's records are FormatRow's with the
// angles of the record's attitude, whatever the times do (the whole seconds
// are written only when they change), for a group whose texts lie in one
// piece (the assembler's) or apart.
TEST(RecordFeed, TheRowsOfTheRecordsPushedAreFormatRowsAsTheSecondsChange) {
    view::RowRing ring(1 << 16);
    view::RecordFeed feed(ring);
    const std::array<std::string, view::Channels> texts{"25.00", "-0.012", "nan", "9.807", "-inf",
                                                        "0.000", "1.5",    "-1",  "0.00",  "360.00"};
    const std::string joined = "25.00,-0.012,nan,9.807,-inf,0.000,1.5,-1,0.00,360.00";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Turned 30 degrees about x; unknown.
    const std::array<filter::Quaternion, 2> attitudes{
        {{.W = 0.9659258262890683, .X = 0.25881904510252074, .Y = 0, .Z = 0},
         {.W = nan, .X = nan, .Y = nan, .Z = nan}}};
    // A quaternion holds half the angle: W is cos 15° and X is sin 15°, hence 30 degrees about x.
    // Checked first, because the expected rows below rest on it.
    EXPECT_NEAR(view::DegreesOf(attitudes[0])[0], 30, 1e-12);
    std::string expected;
    std::array<char, view::MaxRowBytes> buf{};
    std::uint64_t tick = 0;
    // The times try the kept seconds' text: 999.9996 rounds up into 1000, where 1000.0004 stays;
    // 1000.7 steps back after 1001.0; 99.25 has fewer digits; -3.0 is negative; and the last three
    // stay within a second, then leave it.
    for (const double unix : {999.9984, 999.9996, 1000.0004, 1000.5, 1000.9999, 1001.0, 1000.7, 99.25, -3.0,
                              0.0, 1766029800.1234, 1766029800.1244, 1766029801.0}) {
        view::Group g = groupOf(++tick, texts);
        if (tick % 2 == 0) {
            g.Joined = joined;
        }
        // Ticks 3, 6, 9 and 12 have the unknown attitude and even ticks have joined texts, so the
        // 13 rows cover the four combinations: tick 1 apart and known, 2 joined and known, 3 apart
        // and unknown, 6 joined and unknown.
        const filter::Quaternion& q = attitudes[tick % 3 == 0 ? 1 : 0];
        feed.Offer(g, unix, q);
        const view::CorrectedDegrees corrected = view::DegreesOf(q);
        // The order in which the two arguments are evaluated does not matter: data() is just the
        // buffer's address, and append reads the bytes after FormatRow has filled it.
        expected.append(buf.data(), view::FormatRow(buf, g, unix, &corrected));
    }
    EXPECT_EQ(rowsOf(ring), expected);
    // Fixed texts as well, since the comparison above would pass if both ways of making a row were
    // wrong alike.
    EXPECT_EQ(expected.substr(0, 9), "999.998,1");
    EXPECT_NE(expected.find(",360.00,30.00,0.00,0.00\n"), std::string::npos);
    EXPECT_NE(expected.find(",360.00,,,\n"), std::string::npos);
}

TEST(RecordFeed, AFullRingDropsAndCountsRowsUntilThereIsRoomAgain) {
    view::RowRing ring(256);
    view::RecordFeed feed(ring);
    const std::array<std::string, view::Channels> texts{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    int pushed = 0;
    for (std::uint64_t tick = 1; tick <= 20; ++tick) {
        feed.Offer(groupOf(tick, texts), 1000.0, {.W = 1});
        // Counts the rows offered before the first drop, as Dropped does not go back to 0.
        pushed += feed.Dropped() == 0 ? 1 : 0;
    }
    EXPECT_GT(feed.Dropped(), 0U);
    // Holds because nothing is taken out during the loop: once a record is refused, the later
    // ones, no shorter, are refused too.
    EXPECT_EQ(feed.Dropped() + static_cast<std::uint64_t>(pushed), 20U);
    // This also empties the ring, which is what makes room for row 21.
    const std::string kept = rowsOf(ring);
    EXPECT_EQ(static_cast<int>(std::ranges::count(kept, '\n')), pushed);
    feed.Offer(groupOf(21, texts), 1000.0, {.W = 1});  // room again: recorded
    // The second is the same as in the rows before, yet this call of rowsOf starts with a new
    // RowText: the record must carry its whole time itself. A W of 1 is no rotation, hence three
    // angles of 0.00.
    EXPECT_EQ(rowsOf(ring), "1000.000,21,1,2,3,4,5,6,7,8,9,10,0.00,0.00,0.00\n");
}

TEST(RecordingFiles, NamesAreTheUtcTimeOfTheFirstRowAndReadBack) {
    struct Case {
        std::int64_t Start;
        std::string Name;
    };
    // The last two are a second before 29 February 2000 and that day's last second: 2000 is a leap
    // year although it ends a century.
    const std::vector<Case> cases{{0, "19700101T000000Z.csv.gz"},
                                  {1766026800, "20251218T030000Z.csv.gz"},
                                  {951782399, "20000228T235959Z.csv.gz"},
                                  {951782400 + 86399, "20000229T235959Z.csv.gz"}};
    for (const auto& c : cases) {
        EXPECT_EQ(view::RecordingName(c.Start), c.Name);
        EXPECT_EQ(view::RecordingStart(c.Name), c.Start) << c.Name;
    }
    // Among these are month 13, hour 24, 29 February in a year without one, and a plus sign that a
    // lenient number parser would take as part of the year. The names with a slash must not pass
    // as a file of the directory.
    for (const char* bad : {"20251218T030000Z.csv", "../20251218T030000Z.csv.gz", "20251318T030000Z.csv.gz",
                            "20251218T240000Z.csv.gz", "2025121xT030000Z.csv.gz", "20250229T030000Z.csv.gz",
                            "+0251218T030000Z.csv.gz", "20251218T030000Z.csv.gz/", ""}) {
        EXPECT_FALSE(view::RecordingStart(bad)) << bad;
    }
}

TEST(RecordingFiles, EventNamesCarryTheMomentToTheMillisecondAndTheKind) {
    EXPECT_EQ(view::EventFileName(1766027112.345, view::EventKind::Shock),
              "20251218T030512.345Z-shock.csv.gz");
    EXPECT_EQ(view::EventFileName(1766027112.0004, view::EventKind::Ended),
              "20251218T030512.000Z-ended.csv.gz");
    const auto e = view::ParseEventName("20251218T030512.345Z-stalled.csv.gz");
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->Time, 1766027112.345);
    EXPECT_EQ(e->Kind, view::EventKind::Stalled);
    // In turn: an unknown kind, two digits of milliseconds, a missing .gz, a recording's name, and
    // a path.
    for (const char* bad :
         {"20251218T030512.345Z-knock.csv.gz", "20251218T030512.34Z-shock.csv.gz",
          "20251218T030512.345Z-shock.csv", "20251218T030512Z.csv.gz", "a/b.345Z-shock.csv.gz"}) {
        EXPECT_FALSE(view::ParseEventName(bad)) << bad;
    }
}

TEST(RecordingFiles, ANewFileBeginsEveryUtcHourAndWhenOneIsFull) {
    const std::int64_t hour = 1766026800;  // 03:00:00 UTC
    struct Case {
        std::int64_t Start, Row;
        std::uint64_t Bytes;
        bool New;
    };
    // The clock hour counts, not the file's age: a file begun at 03:30 ends at 04:00, after 30
    // minutes. The size limit is reached at exactly 64 MiB; one byte less still goes on.
    const std::vector<Case> cases{{hour, hour + 3599, 0, false},
                                  {hour + 1800, hour + 3600, 0, true},  // 04:00:00
                                  {hour, hour + 10, 64 * view::MiB - 1, false},
                                  {hour, hour + 10, 64 * view::MiB, true},
                                  {hour + 3599, hour - 1, 0, true}};  // the clock went back an hour
    for (const auto& c : cases) {
        EXPECT_EQ(view::NeedsNewFile(c.Start, c.Row, c.Bytes), c.New)
            << c.Start << " " << c.Row << " " << c.Bytes;
    }
}

TEST(RecordingFiles, TheOldestGoFirstUntilTheTotalIsUnderTheCapButNeverTheNewest) {
    const std::vector<view::StoredFile> files{{"a", 100}, {"b", 50}, {"c", 70}, {"d", 30}};
    struct Case {
        std::uint64_t Cap;
        std::vector<std::string> Gone;
    };
    // The files total 250, so a cap of 250 removes nothing. At 100, a leaves 150 and b leaves
    // exactly 100, which is enough. At 10, d stays although its 30 bytes are over the cap.
    const std::vector<Case> cases{
        {250, {}}, {249, {"a"}}, {100, {"a", "b"}}, {30, {"a", "b", "c"}}, {10, {"a", "b", "c"}}};
    for (const auto& c : cases) {
        EXPECT_EQ(view::OverCap(files, c.Cap), c.Gone) << c.Cap;
    }
    // With no files there is no newest one to spare, and the list must not be indexed.
    EXPECT_TRUE(view::OverCap({}, 0).empty());
}

TEST(ByteRange, OneRangeIsServedAnythingElseGetsTheWholeFile) {
    struct Case {
        std::string Field;
        std::uint64_t Size;
        ByteRange Want;
    };
    // Last is inclusive, so a file of 100 bytes ends at 99. A suffix counts from the end: -30
    // starts at 100 - 30 = 70, and -300 is held at 0. A range with no byte in the file is
    // unsatisfiable, while a malformed field counts as none at all.
    const std::vector<Case> cases{
        {"", 100, {}},
        {"bytes=0-", 100, {RangeKind::Part, 0, 99}},
        {"bytes=40-", 100, {RangeKind::Part, 40, 99}},
        {"bytes=10-19", 100, {RangeKind::Part, 10, 19}},
        {"bytes=90-500", 100, {RangeKind::Part, 90, 99}},  // clipped to the file
        {"bytes=-30", 100, {RangeKind::Part, 70, 99}},
        {"bytes=-300", 100, {RangeKind::Part, 0, 99}},
        {"bytes=100-", 100, {RangeKind::Unsatisfiable}},  // curl -C - on a complete file
        {"bytes=0-", 0, {RangeKind::Unsatisfiable}},
        {"bytes=-0", 100, {RangeKind::Unsatisfiable}},
        {"bytes=20-10", 100, {}},    // invalid: ignored
        {"bytes=0-1,5-6", 100, {}},  // several: the whole file
        {"items=0-5", 100, {}},
        {"bytes=x-5", 100, {}},
        {"bytes=5-y", 100, {}},
        {"bytes=--5", 100, {}},
    };
    for (const auto& c : cases) {
        const ByteRange got = view::ParseRange(c.Field, c.Size);
        EXPECT_EQ(got.Kind, c.Want.Kind) << c.Field;
        // First and Last mean something only for a Part; for the other kinds the kind is the whole
        // answer.
        if (got.Kind == RangeKind::Part) {
            EXPECT_EQ(got.First, c.Want.First) << c.Field;
            EXPECT_EQ(got.Last, c.Want.Last) << c.Field;
        }
    }
}

}  // namespace
