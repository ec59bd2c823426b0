// The trend store's database (--trends FILE), over Debian's libsqlite3: made
// if missing, in WAL mode (readers, sqlite3 or pandas among them, never
// block the writer) with synchronous=FULL (each interval's transaction is on
// the disk when it commits: one sync an interval).
//
//   summary(time INTEGER PRIMARY KEY, <TrendColumns>)   one row an interval
//   baseline(id = 1, learn_from, intervals, spectrum_intervals, first_time,
//            last_time, complete, <each figure's median>)
//   baseline_spectrum(frequency_hz PRIMARY KEY, psd_x, psd_y, psd_z)
//            the mean spectrum of the baseline's intervals, (m/s²)²/Hz
//
// A row whose time is there already (the view restarted within an interval)
// is not written again.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "view/server/analyses/baseline.hpp"
#include "view/server/files/trend_handover.hpp"

namespace view {

struct TrendDbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TrendDb = std::unique_ptr<sqlite3, TrendDbClose>;

struct TrendStoreSettings {
    std::string Path;
    std::int64_t Interval = static_cast<std::int64_t>(TrendLimits::DefaultInterval);  // s
    double Days = TrendLimits::DefaultDays;                                           // rows kept
    BaselineSettings Baseline = {};
};

// The baseline as the store holds it.
struct BaselineState {
    std::int64_t LearnFrom = 0;  // intervals from this Unix time on are learned from
    std::size_t Intervals = 0;   // those it is made of (below BaselineMinIntervals: none yet)
    bool Complete = false;
    std::array<double, TrendColumnCount> Median{};
};

// Opens the database, making it and its tables if missing.
std::expected<TrendDb, std::string> OpenTrendDb(const std::string& path);

// One interval in one transaction: its row, the rows older than the
// settings' days deleted, and the baseline learned a step further while
// it is not complete (its medians, and the interval's spectrum added to the
// baseline's). The baseline after; SQLite's words for a failure.
std::expected<BaselineState, std::string> WriteInterval(sqlite3* db, const TrendSlot& slot,
                                                        const TrendStoreSettings& s);

std::expected<BaselineState, std::string> ReadBaseline(sqlite3* db);

// /trends.json's body for q (trend_handover.hpp): the intervals in buckets
// with each column's mean, min and max, the baseline, and its spectrum if
// asked; an {"error":..} object when the database cannot be read.
std::string QueryTrends(sqlite3* db, const TrendQuery& q, std::int64_t interval);

// --relearn-baseline: the baseline forgotten, learned again from the
// running intervals that start from now on. The line that says what was done.
std::expected<std::string, std::string> RelearnBaseline(const std::string& path, std::int64_t now);

}  // namespace view
