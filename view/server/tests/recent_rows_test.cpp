/*
 * Feeds groups of printed texts to view::RecentRows and compares the CSV it gives back with rows
 * built independently here. Ticks count up from 1, so First and Last show directly which rows were
 * dropped. Three limits are tested in turn: age, number of rows and space for text. Whatever is
 * dropped, the rest must be whole rows without gaps, and CsvSize must match the text actually
 * produced.
 */
#include "view/server/analyses/recent_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// A group whose texts are given; the values play no part in the recent rows.
struct Texts {
    std::array<std::string, view::Channels> Values;
};

view::Group groupOf(std::uint64_t tick, const Texts& t) {
    view::Group g{.Tick = tick};
    for (std::size_t c = 0; c < view::Channels; ++c) {
        g.Texts[c] = t.Values[c];
    }
    return g;
}

// Each value brings its own leading comma, so none is left over at the end of the row.
std::string row(std::uint64_t tick, const Texts& t) {
    std::string r = std::to_string(tick);
    for (const std::string& v : t.Values) {
        r += "," + v;
    }
    return r + "\n";
}

std::string csv(const view::RecentRows& rec) {
    std::string out(view::CsvHeader);
    // The end of the range is exclusive, hence Last() + 1 to include the newest row.
    rec.AppendCsv(out, rec.First(), rec.Last() + 1);
    return out;
}

// Every text the monitor can print comes back byte for byte, from a group
// whose texts lie apart or in one piece (the assembler's).
TEST(RecentRows, TheCsvHoldsTheTextsAsPrinted) {
    // The third entry has the widest numbers, with over 300 digits, which would show up any
    // fixed-size field or cut-off text.
    const std::vector<Texts> inputs{
        {{"25.50", "0.000", "-0.000", "9.807", "0.017", "0.000", "-3.142", "1.00", "-90.00", "180.00"}},
        {{"nan", "-nan", "inf", "-inf", "0.000", "0.000", "0.000", "-0.00", "0.00", "-180.00"}},
        {{std::string(309, '9') + ".00", "-" + std::string(300, '1') + ".125", "1.000", "2.000", "3.000",
          "4.000", "5.000", "6.00", "7.00", "8.00"}},
    };
    view::RecentRows rec;
    std::string want(view::CsvHeader);
    for (std::uint64_t tick = 1; tick <= 30; ++tick) {
        const Texts& t = inputs[tick % inputs.size()];
        view::Group g = groupOf(tick, t);
        const std::string r = row(tick, t);
        // Cuts off the tick with its comma and the final line feed: "1,a,b\n" has its comma at 1
        // and a size of 6, so 6 - 1 - 2 = 3 characters remain, "a,b".
        const std::string joined = r.substr(r.find(',') + 1, r.size() - r.find(',') - 2);
        // Even ticks also supply the joined text. With three inputs taking turns, 30 ticks use
        // each input five times in either form.
        if (tick % 2 == 0) {
            g.Joined = joined;
        }
        rec.Add(g, 0.001 * static_cast<double>(tick));
        want += r;
    }
    EXPECT_EQ(rec.First(), 1U);
    EXPECT_EQ(rec.Last(), 30U);
    EXPECT_EQ(csv(rec), want);
    EXPECT_EQ(rec.CsvSize(), want.size());
}

TEST(RecentRows, KeepsTheLastMinuteAndAtMost60000Rows) {
    const Texts t{{"25.50", "0.000", "0.000", "9.807", "0.000", "0.000", "0.000", "0.00", "0.00", "0.00"}};
    struct Case {
        const char* Name;
        std::uint64_t Groups;
        double Spacing;  // s between groups
        std::uint64_t WantFirst;
    };
    // In the first case, 70,000 groups less the 60,000 kept leave 10,001 as the oldest. In the
    // second, the newest is at 7,000 / 64 = 109.375 s, and 60 s earlier is 49.375 s, exactly tick
    // 3,160: a row just 60 s old stays. The spacing is exact in binary, so rounding cannot shift
    // that edge.
    const auto cases = std::to_array<Case>({
        {"1 kHz for 70 s: the row limit", 70'000, 0.001, 10'001},
        {"64 Hz for 109 s: the time limit", 7'000, 0.015625, 3'160},
    });
    for (const Case& c : cases) {
        view::RecentRows rec;
        for (std::uint64_t tick = 1; tick <= c.Groups; ++tick) {
            rec.Add(groupOf(tick, t), c.Spacing * static_cast<double>(tick));
        }
        EXPECT_EQ(rec.First(), c.WantFirst) << c.Name;
        EXPECT_EQ(rec.Last(), c.Groups) << c.Name;
        const std::string all = csv(rec);
        EXPECT_EQ(all.size(), rec.CsvSize()) << c.Name;
        EXPECT_TRUE(all.ends_with(row(c.Groups, t))) << c.Name;
        // Compares the first row after the header at full length, so a row cut off at its start
        // would be noticed.
        EXPECT_EQ(all.substr(view::CsvHeader.size(), row(c.WantFirst, t).size()), row(c.WantFirst, t))
            << c.Name;
    }

    view::RecentRows rec;
    rec.Add(groupOf(1, t), 0);
    rec.Add(groupOf(2, t), 61);  // the monitor was stopped for a minute
    EXPECT_EQ(rec.First(), 2U);
    EXPECT_EQ(csv(rec), std::string(view::CsvHeader) + row(2, t));
}

// Rows of huge numbers fill the store sooner: older rows go, the newest
// stay whole.
TEST(RecentRows, HugeRowsEvictOlderOnesAndStayWhole) {
    Texts huge;
    huge.Values.fill("-" + std::string(309, '8') + ".000");
    view::RecentRows rec;
    // At 1 ms apart these rows span 20 s, below both the time limit and the row limit, so only
    // lack of space can drop any.
    const std::uint64_t n = 20'000;
    for (std::uint64_t tick = 1; tick <= n; ++tick) {
        rec.Add(groupOf(tick, huge), 0.001 * static_cast<double>(tick));
    }
    EXPECT_GT(rec.First(), 1U);
    EXPECT_EQ(rec.Last(), n);
    const std::string all = csv(rec);
    EXPECT_EQ(all.size(), rec.CsvSize());
    // Takes all kept rows to be as long as the newest, which holds only when every remaining tick
    // has five digits, so those below 10,000 must be gone.
    EXPECT_EQ(all.size(), view::CsvHeader.size() + (rec.Last() - rec.First() + 1) * (row(n, huge).size()));
    EXPECT_TRUE(all.ends_with(row(n, huge)));
}

}  // namespace
