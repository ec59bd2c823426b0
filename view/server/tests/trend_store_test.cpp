#include "view/server/files/trend_db.hpp"
#include "view/server/files/trend_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::int64_t T0 = 1'800'000'000;

struct TempDb {
    std::string Dir;
    std::string Path;
    TempDb() {
        std::string pattern = testing::TempDir() + "trends-XXXXXX";
        Dir = ::mkdtemp(pattern.data());
        Path = Dir + "/t.db";
    }
    ~TempDb() { std::filesystem::remove_all(Dir); }
    TempDb(const TempDb&) = delete;
    TempDb& operator=(const TempDb&) = delete;
    TempDb(TempDb&&) = delete;
    TempDb& operator=(TempDb&&) = delete;
};

// An interval at T0 + i minutes, velocity v (m/s) on x (twice on y, three
// times on z), a spectrum of `level` up to 500 Hz.
view::TrendSlot slotAt(std::int64_t i, double v, float level = 1e-4F) {
    view::TrendSlot s;
    s.Row.Time = T0 + 60 * i;
    s.Row[view::TrendIndex("groups")] = 60000;
    for (std::size_t a = 0; a < 3; ++a) {
        s.Row[view::TrendVelocity + a] = v * static_cast<double>(a + 1);
        s.Row[view::TrendRms + a] = 0.5;
    }
    s.Spectrum.Bins = 501;
    for (auto& axis : s.Spectrum.Psd) {
        std::fill(axis.begin(), axis.begin() + 501, level);
    }
    return s;
}

std::int64_t count(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const std::int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
}

// Rows go in once each (a restart within an interval writes it again: the
// first stays), and those older than the days kept are deleted.
TEST(TrendStore, RowsOnceEachAndKeptForTheirDays) {
    const TempDb tmp;
    auto db = view::OpenTrendDb(tmp.Path);
    ASSERT_TRUE(db) << db.error();
    const view::TrendStoreSettings s{.Path = tmp.Path, .Interval = 60, .Days = 1};
    for (std::int64_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(view::WriteInterval(db->get(), slotAt(i, 0.001), s));
    }
    ASSERT_TRUE(view::WriteInterval(db->get(), slotAt(9, 0.5), s));
    EXPECT_EQ(count(db->get(), "SELECT count(*) FROM summary"), 10);
    EXPECT_EQ(count(db->get(), "SELECT count(*) FROM summary WHERE velocity_x > 0.1"), 0);
    EXPECT_EQ(count(db->get(), "SELECT count(*) FROM summary WHERE rms_x = 0.5 AND peak_x IS NULL"), 10);
    ASSERT_TRUE(view::WriteInterval(db->get(), slotAt(std::int64_t{24} * 60 + 5, 0.001),
                                    s));  // a day and 5 minutes on
    EXPECT_EQ(count(db->get(), "SELECT min(time) FROM summary"), T0 + std::int64_t{5} * 60);
    EXPECT_EQ(count(db->get(), "PRAGMA journal_mode = WAL"), 0);  // "wal" reads as 0
    db->reset();
    auto again = view::OpenTrendDb(tmp.Path);  // an existing store opens as it is
    ASSERT_TRUE(again);
    EXPECT_EQ(count(again->get(), "SELECT count(*) FROM summary"), 6);
}

// The baseline: nothing before 30 running intervals, then the medians and
// the mean spectrum; idle intervals are not learned from; complete at the
// hours wanted; learned again from a time on when asked.
TEST(TrendStore, BaselineLearnedAndLearnedAgain) {
    const TempDb tmp;
    auto db = view::OpenTrendDb(tmp.Path);
    ASSERT_TRUE(db);
    const view::TrendStoreSettings s{.Path = tmp.Path,
                                     .Interval = 60,
                                     .Days = 400,
                                     .Baseline = {.Hours = 0.75, .IdleBelow = 0.0005, .Interval = 60}};
    std::int64_t i = 0;
    view::BaselineState b;
    for (int k = 0; k < 29; ++k) {
        ASSERT_TRUE(view::WriteInterval(db->get(), slotAt(i++, 0.0001), s));  // idle
        b = *view::WriteInterval(db->get(),
                                 slotAt(i++, 0.001 * (1 + k % 3), 1e-4F * static_cast<float>(1 + k % 3)), s);
    }
    EXPECT_EQ(b.Intervals, 29U);
    EXPECT_TRUE(std::isnan(b.Median[view::TrendVelocity]));
    b = *view::WriteInterval(db->get(), slotAt(i++, 0.002, 2e-4F), s);
    EXPECT_EQ(b.Intervals, 30U);
    EXPECT_DOUBLE_EQ(b.Median[view::TrendVelocity], 0.002);
    EXPECT_DOUBLE_EQ(b.Median[view::TrendVelocity + 1], 0.004);
    EXPECT_NEAR(
        static_cast<double>(count(
            db->get(), "SELECT CAST(psd_x * 1e9 AS INTEGER) FROM baseline_spectrum WHERE frequency_hz = 80")),
        59e5 / 30, 10);  // the mean of the 30 spectra
    EXPECT_EQ(count(db->get(), "SELECT count(*) FROM baseline_spectrum"), 501);
    EXPECT_FALSE(b.Complete);
    for (int k = 0; k < 20; ++k) {
        b = *view::WriteInterval(db->get(), slotAt(i++, 0.009), s);
    }
    EXPECT_TRUE(b.Complete);
    EXPECT_EQ(b.Intervals, 45U);                             // 0.75 h of minutes
    EXPECT_DOUBLE_EQ(b.Median[view::TrendVelocity], 0.003);  // 21 of 1 or 2 mm/s, 9 of 3, 15 of 9

    auto line = view::RelearnBaseline(tmp.Path, T0 + 60 * i + 1);
    ASSERT_TRUE(line) << line.error();
    EXPECT_NE(line->find("the baseline of 45 intervals forgotten"), std::string::npos) << *line;
    b = *view::WriteInterval(db->get(), slotAt(i++, 0.009), s);  // began before the time asked
    EXPECT_EQ(b.Intervals, 0U);
    EXPECT_EQ(count(db->get(), "SELECT count(*) FROM baseline_spectrum"), 0);
    for (int k = 0; k < 30; ++k) {
        b = *view::WriteInterval(db->get(), slotAt(i++, 0.009), s);
    }
    EXPECT_EQ(b.Intervals, 30U);
    EXPECT_DOUBLE_EQ(b.Median[view::TrendVelocity], 0.009);
}

// A question: buckets of whole intervals, each column's mean, min and max;
// the columns asked for; the baseline's spectrum when asked.
TEST(TrendStore, QueriesInBuckets) {
    const TempDb tmp;
    auto db = view::OpenTrendDb(tmp.Path);
    ASSERT_TRUE(db);
    const view::TrendStoreSettings s{.Path = tmp.Path};
    for (std::int64_t i = 0; i < 40; ++i) {
        ASSERT_TRUE(view::WriteInterval(db->get(), slotAt(i, 0.001 * static_cast<double>(1 + i % 4)), s));
    }
    const std::string json = view::QueryTrends(db->get(),
                                               {.From = T0,
                                                .To = T0 + std::int64_t{40} * 60,
                                                .Points = 10,
                                                .Columns = "velocity_x",
                                                .Spectrum = true},
                                               60);
    EXPECT_NE(json.find(R"("bucket":240,"rows":40)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("n":[4,4,4,4,4,4,4,4,4,4])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("velocity_x":{"mean":[0.0025,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("min":[0.001,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("max":[0.004,)"), std::string::npos) << json;
    EXPECT_EQ(json.find("rms_x\":{"), std::string::npos);
    EXPECT_NE(json.find(R"("spectrum":{"df":1,"psd":[[-400,-400,)"), std::string::npos)
        << json.substr(json.size() - 300);
    EXPECT_NE(json.find(R"("baseline":{"learn_from":0,"intervals":40)"), std::string::npos);
}

// The thread: what is handed over is written, the baseline reported back,
// a question answered; at its end what the queue holds is written.
TEST(TrendStore, TheWritersThread) {
    if (std::getenv("MPU_EMULATED") != nullptr) {
        GTEST_SKIP() << "threads hang under qemu-user";
    }
    const TempDb tmp;
    {
        auto w = view::TrendWriter::Start({.Path = tmp.Path});
        ASSERT_TRUE(w) << w.error();
        view::TrendHandOver& h = (*w)->HandOver();
        for (std::int64_t i = 0; i < 31; ++i) {
            while (h.Next() == nullptr) {
                ::usleep(1000);
            }
            *h.Next() = slotAt(i, 0.001);
            h.Push();
            h.Wake();
        }
        const auto ticket =
            h.Ask({.From = 0, .To = 0, .Points = 5, .Columns = "groups", .Spectrum = false}, 0);
        ASSERT_TRUE(ticket);
        std::string answer;
        while (!h.Answer(*ticket, answer)) {
            ::usleep(1000);
        }
        EXPECT_NE(answer.find(R"("groups":{"mean":[60000,)"), std::string::npos) << answer;
        while (h.Figures.Learned.load() < 30) {
            ::usleep(1000);
        }
        EXPECT_DOUBLE_EQ(h.Figures.Velocity[0].load(), 0.001);
        *h.Next() = slotAt(31, 0.001);
        h.Push();
    }
    auto db = view::OpenTrendDb(tmp.Path);
    ASSERT_TRUE(db);
    EXPECT_EQ(count(db->get(), "SELECT count(*) FROM summary"), 32);
}

}  // namespace
