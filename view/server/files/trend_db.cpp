/*
 * Stores one row an interval in SQLite, learns a baseline from the running ones and answers trend
 * questions as JSON. The database has to be opened through OpenTrendDb, which makes the tables the
 * other calls rely on. WriteInterval then inserts a row, prunes old ones and feeds the new row to
 * the baseline, all in one transaction. The baseline is not held in memory: it is read back from
 * its single row whenever needed, so a change made over another connection is picked up. The SQL
 * column lists are built from TrendColumns, and binding and reading go by that same order.
 */
#include "view/server/files/trend_db.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "view/server/outputs/json_writer.hpp"

namespace view {

namespace {

// Finalizes a statement when it leaves its scope, so an early return leaves none open; in
// WriteInterval they are gone before the ROLLBACK runs.
struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Copies the text, because SQLite's own buffer is overwritten by later calls on the same
// connection.
std::string errorOf(sqlite3* db) { return sqlite3_errmsg(db); }

// Compiles only the first statement in sql; text with several statements has to go through exec.
std::expected<Statement, std::string> prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
        return std::unexpected(errorOf(db));
    }
    return Statement(s);
}

std::expected<void, std::string> exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : errorOf(db);
        // SQLite allocated the message, so SQLite frees it, after the copy is taken; freeing null
        // does nothing.
        sqlite3_free(message);
        return std::unexpected(text);
    }
    return {};
}

// NaN becomes NULL, which SQL's avg, min and max skip. A count loses any fraction in the cast to
// an integer.
void bindValue(sqlite3_stmt* s, int at, double v, TrendKind kind) {
    if (std::isnan(v)) {
        sqlite3_bind_null(s, at);
    } else if (kind == TrendKind::Count) {
        sqlite3_bind_int64(s, at, static_cast<sqlite3_int64>(v));
    } else {
        sqlite3_bind_double(s, at, v);
    }
}

// The type is checked first because sqlite3_column_double reads NULL as 0, which would look like a
// measured zero.
double columnValue(sqlite3_stmt* s, int at) {
    return sqlite3_column_type(s, at) == SQLITE_NULL ? TrendRow::None : sqlite3_column_double(s, at);
}

// Each figure's name between prefix and suffix, in TrendColumns order: figures a and b with ", "
// and " REAL" give ", a REAL, b REAL". The leading comma lets it follow a fixed column list.
std::string figureColumns(std::string_view prefix, std::string_view suffix) {
    std::string out;
    for (const TrendColumn& c : TrendColumns) {
        if (c.Kind == TrendKind::Figure) {
            out += prefix;
            out += c.Name;
            out += suffix;
        }
    }
    return out;
}

// Every statement here does nothing when its table or row is there already, so the whole text can
// run at each opening without touching stored data.
std::string schema() {
    std::string sql = "CREATE TABLE IF NOT EXISTS summary(time INTEGER PRIMARY KEY";
    for (const TrendColumn& c : TrendColumns) {
        sql += ", ";
        sql += c.Name;
        sql += c.Kind == TrendKind::Count ? " INTEGER" : " REAL";
    }
    sql += ");\n";
    sql +=
        "CREATE TABLE IF NOT EXISTS baseline(id INTEGER PRIMARY KEY CHECK (id = 1), learn_from INTEGER NOT "
        "NULL, "
        "intervals INTEGER NOT NULL, spectrum_intervals INTEGER NOT NULL, first_time INTEGER, last_time "
        "INTEGER, "
        "complete INTEGER NOT NULL";
    sql += figureColumns(", ", " REAL");
    sql += ");\n";
    // The CHECK on id allows one row only, and this makes it, so later writes can be plain
    // UPDATEs. A learn_from of 0 lets every stored interval count.
    sql +=
        "INSERT OR IGNORE INTO baseline(id, learn_from, intervals, spectrum_intervals, complete) "
        "VALUES(1, 0, 0, 0, 0);\n";
    sql +=
        "CREATE TABLE IF NOT EXISTS baseline_spectrum(frequency_hz REAL PRIMARY KEY, psd_x REAL, psd_y REAL, "
        "psd_z REAL);\n";
    return sql;
}

std::string selectRows() {
    std::string sql = "SELECT time";
    for (const TrendColumn& c : TrendColumns) {
        sql += ", ";
        sql += c.Name;
    }
    return sql + " FROM summary";
}

// Reads by position, so it fits only the column order of selectRows: time at 0, then
// TrendColumns[c] at c + 1.
TrendRow rowAt(sqlite3_stmt* s) {
    TrendRow row;
    row.Time = sqlite3_column_int64(s, 0);
    for (std::size_t c = 0; c < TrendColumnCount; ++c) {
        row[c] = columnValue(s, static_cast<int>(c + 1));
    }
    return row;
}

// Sets inserted to false, without an error, when a row with this time exists; the stored row is
// then left as it was. Parameter 1 is the time, so column c binds to c + 2.
std::expected<void, std::string> insertRow(sqlite3* db, const TrendRow& row, bool& inserted) {
    std::string sql = "INSERT INTO summary(time";
    std::string values = "?1";
    for (std::size_t c = 0; c < TrendColumnCount; ++c) {
        sql += ", ";
        sql += TrendColumns[c].Name;
        values += ", ?" + std::to_string(c + 2);
    }
    sql += ") VALUES(" + values + ") ON CONFLICT(time) DO NOTHING";
    auto s = prepare(db, sql);
    if (!s) {
        return std::unexpected(s.error());
    }
    sqlite3_bind_int64(s->get(), 1, row.Time);
    for (std::size_t c = 0; c < TrendColumnCount; ++c) {
        bindValue(s->get(), static_cast<int>(c + 2), row[c], TrendColumns[c].Kind);
    }
    if (sqlite3_step(s->get()) != SQLITE_DONE) {
        return std::unexpected(errorOf(db));
    }
    // DO NOTHING still ends in SQLITE_DONE, so only the change count tells a new row from a
    // duplicate.
    inserted = sqlite3_changes(db) > 0;
    return {};
}

// The running intervals from learnFrom on, at most wanted of them.
std::expected<std::vector<TrendRow>, std::string> runningSince(sqlite3* db, std::int64_t learnFrom,
                                                               const BaselineSettings& b) {
    auto s = prepare(db, selectRows() + " WHERE time >= ?1 ORDER BY time");
    if (!s) {
        return std::unexpected(s.error());
    }
    sqlite3_bind_int64(s->get(), 1, learnFrom);
    const std::size_t wanted = BaselineWanted(b);
    std::vector<TrendRow> rows;
    int rc = SQLITE_ROW;
    // The size is tested before stepping, so a full set ends the loop with rc still SQLITE_ROW.
    // That is why both SQLITE_ROW and SQLITE_DONE count as success below. Idle rows are passed
    // over and do not use up the wanted number.
    while (rows.size() < wanted && (rc = sqlite3_step(s->get())) == SQLITE_ROW) {
        TrendRow row = rowAt(s->get());
        if (IsRunning(row, b.IdleBelow)) {
            rows.push_back(row);
        }
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return std::unexpected(errorOf(db));
    }
    return rows;
}

// The interval's spectrum into the baseline's mean of count spectra.
std::expected<void, std::string> addSpectrum(sqlite3* db, const TrendSpectrum& sp, std::int64_t count) {
    // The running mean is m + (x - m) / n, where n counts the new spectrum too. A first value of 4
    // is inserted as it is; a second of 6 with n = 2 gives 4 + (6 - 4) / 2 = 5.
    auto s = prepare(
        db,
        "INSERT INTO baseline_spectrum(frequency_hz, psd_x, psd_y, psd_z) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(frequency_hz) DO UPDATE SET psd_x = psd_x + (excluded.psd_x - psd_x) / ?5, "
        "psd_y = psd_y + (excluded.psd_y - psd_y) / ?5, psd_z = psd_z + (excluded.psd_z - psd_z) / ?5");
    if (!s) {
        return std::unexpected(s.error());
    }
    for (std::size_t g = 0; g < sp.Bins; ++g) {
        // The same g gives exactly the same double each time, which is what lets the conflict on
        // frequency_hz find the earlier bin.
        sqlite3_bind_double(s->get(), 1, static_cast<double>(g) * TrendSpectrum::GridHz);
        for (std::size_t a = 0; a < 3; ++a) {
            sqlite3_bind_double(s->get(), static_cast<int>(a + 2), static_cast<double>(sp.Psd[a][g]));
        }
        sqlite3_bind_int64(s->get(), 5, count);
        if (sqlite3_step(s->get()) != SQLITE_DONE) {
            return std::unexpected(errorOf(db));
        }
        // A statement that has been stepped must be reset before new values can be bound for the
        // next bin.
        sqlite3_reset(s->get());
    }
    return {};
}

// Overwrites the single baseline row. Medians that are NaN are stored as NULL.
std::expected<void, std::string> storeBaseline(sqlite3* db, const BaselineFigures& f, std::int64_t spectra,
                                               bool complete) {
    std::string sql =
        "UPDATE baseline SET intervals = ?1, spectrum_intervals = ?2, first_time = ?3, "
        "last_time = ?4, complete = ?5";
    // Parameters 1 to 5 are the fixed columns. The figures take 6 onwards, and the binding loop
    // below must walk TrendColumns with the same filter to stay in step.
    int at = 6;
    for (const TrendColumn& c : TrendColumns) {
        if (c.Kind == TrendKind::Figure) {
            sql += ", " + std::string(c.Name) + " = ?" + std::to_string(at++);
        }
    }
    auto s = prepare(db, sql + " WHERE id = 1");
    if (!s) {
        return std::unexpected(s.error());
    }
    sqlite3_bind_int64(s->get(), 1, static_cast<sqlite3_int64>(f.Intervals));
    sqlite3_bind_int64(s->get(), 2, spectra);
    sqlite3_bind_int64(s->get(), 3, f.First);
    sqlite3_bind_int64(s->get(), 4, f.Last);
    sqlite3_bind_int(s->get(), 5, complete ? 1 : 0);
    at = 6;
    for (std::size_t c = 0; c < TrendColumnCount; ++c) {
        if (TrendColumns[c].Kind == TrendKind::Figure) {
            bindValue(s->get(), at++, f.Median[c], TrendKind::Figure);
        }
    }
    if (sqlite3_step(s->get()) != SQLITE_DONE) {
        return std::unexpected(errorOf(db));
    }
    return {};
}

// The baseline learned a step further, the row just written being its
// newest interval.
std::expected<void, std::string> learn(sqlite3* db, const TrendSlot& slot, const TrendStoreSettings& s,
                                       const BaselineState& before, std::int64_t spectra) {
    // A complete baseline is frozen until RelearnBaseline clears it; idle intervals and those
    // before LearnFrom leave it unchanged.
    if (before.Complete || slot.Row.Time < before.LearnFrom || !IsRunning(slot.Row, s.Baseline.IdleBelow)) {
        return {};
    }
    // The medians are worked out anew from the stored rows at each step, whereas the spectra are
    // not kept per interval and can only be folded into a mean.
    auto rows = runningSince(db, before.LearnFrom, s.Baseline);
    if (!rows) {
        return std::unexpected(rows.error());
    }
    // A row beyond the baseline's hours (rows were there before it) adds
    // nothing, but completes the baseline of those before it.
    const bool within =
        std::ranges::any_of(*rows, [&](const TrendRow& r) { return r.Time == slot.Row.Time; });
    if (within && slot.Spectrum.Bins > 0) {
        // The count is raised before the call, since the mean divides by a number that includes
        // this spectrum. It is kept apart from the intervals because an interval with no bins adds
        // a row but no spectrum.
        if (auto added = addSpectrum(db, slot.Spectrum, ++spectra); !added) {
            return added;
        }
    }
    // front and back need at least one row. The row just written is itself running and not before
    // LearnFrom, so the query finds it or enough earlier ones, given that BaselineWanted is at
    // least 1.
    BaselineFigures f{
        .Median = {}, .Intervals = rows->size(), .First = rows->front().Time, .Last = rows->back().Time};
    if (auto learned = LearnBaseline(*rows, BaselineWanted(s.Baseline))) {
        f = *learned;
    } else {
        // Without medians the progress is still stored: the interval count and the first and last
        // times go in beside NULL figures.
        f.Median.fill(TrendRow::None);
    }
    return storeBaseline(db, f, spectra, rows->size() >= BaselineWanted(s.Baseline));
}

// The baseline with the number of spectra in its mean, which learn needs to go on averaging. A
// missing row is no error and gives the defaults with no medians.
std::expected<std::pair<BaselineState, std::int64_t>, std::string> readBaseline(sqlite3* db) {
    auto s = prepare(db, "SELECT learn_from, intervals, complete, spectrum_intervals" +
                             figureColumns(", ", "") + " FROM baseline WHERE id = 1");
    if (!s) {
        return std::unexpected(s.error());
    }
    BaselineState b;
    b.Median.fill(TrendRow::None);
    std::int64_t spectra = 0;
    const int rc = sqlite3_step(s->get());
    if (rc == SQLITE_ROW) {
        b.LearnFrom = sqlite3_column_int64(s->get(), 0);
        b.Intervals = static_cast<std::size_t>(sqlite3_column_int64(s->get(), 1));
        b.Complete = sqlite3_column_int(s->get(), 2) != 0;
        spectra = sqlite3_column_int64(s->get(), 3);
        int at = 4;
        for (std::size_t c = 0; c < TrendColumnCount; ++c) {
            if (TrendColumns[c].Kind == TrendKind::Figure) {
                b.Median[c] = columnValue(s->get(), at++);
            }
        }
    } else if (rc != SQLITE_DONE) {
        return std::unexpected(errorOf(db));
    }
    // Medians of too few intervals are withheld here, so callers see them as not there yet,
    // whatever the row holds.
    if (b.Intervals < BaselineMinIntervals) {
        b.Median.fill(TrendRow::None);
    }
    return std::pair{b, spectra};
}

// UTC to the second: 0 gives 1970-01-01T00:00:00Z.
std::string isoTime(std::int64_t t) {
    const auto seconds = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::array<char, 32> text{};
    (void)std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text.data();
}

// Hundredths of a decade, as the live spectrum sends its PSD.
double quantised(double psd) {
    // A PSD of 0.001 has a log10 of -3 and becomes -300. Zero, negative and NaN values fail the
    // comparison and take the floor of -1200, so log10 never sees them.
    return psd > 0 ? std::clamp(std::round(100 * std::log10(psd)), -1200.0, 1200.0) : -1200.0;
}

void numberOrNull(JsonWriter& w, double v) { Num(w, static_cast<float>(v)); }

}  // namespace

std::expected<TrendDb, std::string> OpenTrendDb(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before rc is looked at, because SQLite usually hands back a handle even when opening
    // fails, and that handle must be closed too.
    TrendDb db(raw);
    if (rc != SQLITE_OK) {
        return std::unexpected(raw != nullptr ? errorOf(raw) : std::string("out of memory"));
    }
    sqlite3_busy_timeout(db.get(), 5000);
    // A small page cache: the rows are written once and read rarely.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA cache_size = -256"}) {
        if (auto ok = exec(db.get(), pragma); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // Taking the write lock at the start keeps two processes that open the file together from
    // interleaving their table making.
    if (auto ok = exec(db.get(), "BEGIN IMMEDIATE;\n" + schema() + "COMMIT;"); !ok) {
        (void)exec(db.get(), "ROLLBACK");
        return std::unexpected(ok.error());
    }
    return db;
}

std::expected<BaselineState, std::string> ReadBaseline(sqlite3* db) {
    auto b = readBaseline(db);
    if (!b) {
        return std::unexpected(b.error());
    }
    return b->first;
}

std::expected<BaselineState, std::string> WriteInterval(sqlite3* db, const TrendSlot& slot,
                                                        const TrendStoreSettings& s) {
    // The steps sit in a lambda so that every failure, a failed COMMIT included, leaves through
    // the one ROLLBACK below. The row must go in before learn runs, because learn reads its rows
    // back from the table.
    auto step = [&]() -> std::expected<void, std::string> {
        if (auto ok = exec(db, "BEGIN IMMEDIATE"); !ok) {
            return ok;
        }
        bool inserted = false;
        if (auto ok = insertRow(db, slot.Row, inserted); !ok) {
            return ok;
        }
        auto prune = prepare(db, "DELETE FROM summary WHERE time < ?1");
        if (!prune) {
            return std::unexpected(prune.error());
        }
        // The age is measured from this row's time, not the clock: with Days 0.5 and a row at
        // 100000, rows before 100000 - 43200 = 56800 go.
        sqlite3_bind_int64(prune->get(), 1,
                           slot.Row.Time - static_cast<std::int64_t>(std::llround(s.Days * 86400)));
        if (sqlite3_step(prune->get()) != SQLITE_DONE) {
            return std::unexpected(errorOf(db));
        }
        // A duplicate row must not be learned from again, or its spectrum would enter the mean
        // twice.
        if (inserted) {
            auto before = readBaseline(db);
            if (!before) {
                return std::unexpected(before.error());
            }
            if (auto ok = learn(db, slot, s, before->first, before->second); !ok) {
                return ok;
            }
        }
        return exec(db, "COMMIT");
    };
    if (auto ok = step(); !ok) {
        (void)exec(db, "ROLLBACK");
        // The error text was copied when the step failed, so the ROLLBACK cannot replace it.
        return std::unexpected(ok.error());
    }
    return ReadBaseline(db);
}

std::string QueryTrends(sqlite3* db, const TrendQuery& q, std::int64_t interval) {
    std::string out;
    JsonWriter w{out};
    // Drops whatever was written so far, so a failure halfway yields a whole error object and not
    // a cut-off reply.
    const auto fail = [&](const std::string& why) {
        out.clear();
        out += '{';
        Key(w, "error");
        Text(w, why);
        out += "}";
        return out;
    };
    std::vector<std::string_view> columns;
    std::vector<std::string_view> asked;
    // Splits at the commas into views of q.Columns: "a,b" gives a and b, and an empty string gives
    // none.
    for (std::string_view rest = q.Columns; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        asked.push_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    // Only names out of TrendColumns reach the SQL text. Unknown names are dropped, repeats count
    // once, and the order is the table's, not the question's.
    for (const TrendColumn& c : TrendColumns) {
        if (asked.empty() || std::ranges::find(asked, c.Name) != asked.end()) {
            columns.push_back(c.Name);
        }
    }
    // An aggregate without GROUP BY gives one row even for an empty table, with NULL as its min
    // and max; any tells that case from a real time of 0.
    auto span = prepare(db, "SELECT min(time), max(time), count(*) FROM summary");
    if (!span || sqlite3_step(span->get()) != SQLITE_ROW) {
        return fail(span ? errorOf(db) : span.error());
    }
    const bool any = sqlite3_column_type(span->get(), 0) != SQLITE_NULL;
    const std::int64_t first = sqlite3_column_int64(span->get(), 0);
    const std::int64_t last = sqlite3_column_int64(span->get(), 1);
    const std::int64_t rows = sqlite3_column_int64(span->get(), 2);
    // A zero bound means the end of the stored range. One interval is added to the last time
    // because the range excludes its upper end.
    const std::int64_t from = q.From != 0 ? q.From : first;
    const std::int64_t to = q.To != 0 ? q.To : last + interval;
    const std::int64_t points = std::max<std::int64_t>(static_cast<std::int64_t>(q.Points), 1);
    // Buckets of whole intervals, as few as make at most `points`.
    const std::int64_t perBucket =
        std::max<std::int64_t>((to - from + interval * points - 1) / (interval * points), 1);
    // Rounded up, with interval above zero: 86400 s in 600 s intervals and 100 points gives (86400
    // + 59999) / 60000 = 2 intervals, so buckets of 1200 s and 72 of them. An empty or reversed
    // range still gets one interval a bucket.
    const std::int64_t bucket = perBucket * interval;

    out += '{';
    Key(w, "interval");
    Num(w, static_cast<double>(interval));
    Key(w, "bucket");
    Num(w, static_cast<double>(bucket));
    Key(w, "rows");
    Num(w, static_cast<double>(rows));
    Key(w, "first");
    Num(w, any ? static_cast<double>(first) : TrendRow::None);
    Key(w, "last");
    Num(w, any ? static_cast<double>(last) : TrendRow::None);
    Key(w, "from");
    Num(w, static_cast<double>(from));
    Key(w, "to");
    Num(w, static_cast<double>(to));

    // Integer division numbers the buckets from 0 at from. A bucket without rows yields no group,
    // so gaps are simply absent from the times and counts.
    std::string sql = "SELECT (time - ?1) / ?2 AS b, count(*)";
    for (const std::string_view c : columns) {
        // Each piece closes the call before it, giving ", avg(c), min(c), max(c" with the last
        // bracket added after the loop.
        for (const std::string_view f : {", avg(", "), min(", "), max("}) {
            sql += f;
            sql += c;
        }
        sql += ')';
    }
    sql += " FROM summary WHERE time >= ?1 AND time < ?3 GROUP BY b ORDER BY b";
    auto s = prepare(db, sql);
    if (!s) {
        return fail(s.error());
    }
    sqlite3_bind_int64(s->get(), 1, from);
    sqlite3_bind_int64(s->get(), 2, bucket);
    sqlite3_bind_int64(s->get(), 3, to);
    std::vector<double> times;
    std::vector<double> counts;
    std::vector<std::array<std::vector<double>, 3>> values(columns.size());
    int rc = 0;
    while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
        // The bucket's start: from 1000 with buckets of 1200 s, number 3 starts at 4600.
        times.push_back(static_cast<double>(from + sqlite3_column_int64(s->get(), 0) * bucket));
        counts.push_back(sqlite3_column_double(s->get(), 1));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            for (std::size_t k = 0; k < 3; ++k) {
                // Columns 0 and 1 are the bucket and its count, then three follow for each name:
                // the max of the second name is at 2 + 3 + 2 = 7.
                values[c][k].push_back(columnValue(s->get(), static_cast<int>(2 + c * 3 + k)));
            }
        }
    }
    if (rc != SQLITE_DONE) {
        return fail(errorOf(db));
    }
    // Times and counts stay doubles, since a float holds whole numbers exactly only up to
    // 16777216, far below a present Unix time.
    const auto array = [&](const std::vector<double>& v, bool asFloat) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            out += i > 0 ? "," : "";
            if (asFloat) {
                numberOrNull(w, v[i]);
            } else {
                Num(w, v[i]);
            }
        }
        out += ']';
    };
    Key(w, "t");
    array(times, false);
    Key(w, "n");
    array(counts, false);
    Key(w, "columns");
    out += '{';
    for (std::size_t c = 0; c < columns.size(); ++c) {
        Key(w, columns[c]);
        out += '{';
        constexpr std::array<std::string_view, 3> parts{"mean", "min", "max"};
        for (std::size_t k = 0; k < 3; ++k) {
            Key(w, parts[k]);
            array(values[c][k], true);
        }
        out += '}';
    }
    out += '}';

    auto base = readBaseline(db);
    if (!base) {
        return fail(base.error());
    }
    const BaselineState& b = base->first;
    Key(w, "baseline");
    out += '{';
    Key(w, "learn_from");
    Num(w, static_cast<double>(b.LearnFrom));
    Key(w, "intervals");
    Num(w, static_cast<double>(b.Intervals));
    Key(w, "complete");
    Truth(w, b.Complete);
    Key(w, "median");
    out += '{';
    for (std::size_t c = 0; c < TrendColumnCount; ++c) {
        if (TrendColumns[c].Kind == TrendKind::Figure) {
            Key(w, TrendColumns[c].Name);
            numberOrNull(w, b.Median[c]);
        }
    }
    out += "}}";
    if (q.Spectrum) {
        auto sp = prepare(
            db, "SELECT frequency_hz, psd_x, psd_y, psd_z FROM baseline_spectrum ORDER BY frequency_hz");
        if (!sp) {
            return fail(sp.error());
        }
        std::array<std::vector<double>, 3> psd;
        while ((rc = sqlite3_step(sp->get())) == SQLITE_ROW) {
            for (std::size_t a = 0; a < 3; ++a) {
                // A NULL reads as 0 here and so ends at the floor of -1200.
                psd[a].push_back(quantised(sqlite3_column_double(sp->get(), static_cast<int>(a + 1))));
            }
        }
        if (rc != SQLITE_DONE) {
            return fail(errorOf(db));
        }
        Key(w, "spectrum");
        out += '{';
        Key(w, "df");
        Num(w, TrendSpectrum::GridHz);
        Key(w, "psd");
        out += '[';
        for (std::size_t a = 0; a < 3; ++a) {
            out += a > 0 ? "," : "";
            // Below BaselineMinIntervals the three arrays are sent empty, in keeping with the
            // withheld medians.
            array(b.Intervals >= BaselineMinIntervals ? psd[a] : std::vector<double>{}, false);
        }
        out += "]}";
    }
    out += '}';
    return out;
}

// Opens its own connection, and makes the file if it is missing. The summary rows stay; only the
// baseline and its spectrum are cleared.
std::expected<std::string, std::string> RelearnBaseline(const std::string& path, std::int64_t now) {
    auto db = OpenTrendDb(path);
    if (!db) {
        return std::unexpected(db.error());
    }
    // Read before the reset, which sets to 0 the interval count that the returned line reports.
    auto before = ReadBaseline(db->get());
    if (!before) {
        return std::unexpected(before.error());
    }
    // The spectrum rows and their count must go together, as the next spectrum has to start a new
    // mean. WriteInterval rereads the baseline in each transaction, so a view already writing to
    // this file follows the new start.
    const std::string sql = "BEGIN IMMEDIATE; UPDATE baseline SET learn_from = " + std::to_string(now) +
                            ", intervals = 0, spectrum_intervals = 0, first_time = NULL, last_time = NULL, "
                            "complete = 0" +
                            figureColumns(", ", " = NULL") +
                            " WHERE id = 1; DELETE FROM baseline_spectrum; COMMIT;";
    if (auto ok = exec(db->get(), sql); !ok) {
        (void)exec(db->get(), "ROLLBACK");
        return std::unexpected(ok.error());
    }
    const std::string was =
        before->Intervals >= BaselineMinIntervals
            ? "the baseline of " + std::to_string(before->Intervals) + " intervals forgotten"
            : "no baseline yet";
    return path + ": " + was + "; learned again from the running intervals from " + isoTime(now) + " on";
}

}  // namespace view
