/*
 * Turns times into file names and back, and decides from names and sizes when a recording is split
 * and which files go. Event names are built on recording names, so both kinds share one calendar
 * conversion and one validity check. The fields are zero-padded and run from year down to second,
 * so sorting names as text sorts them by time. ListFiles sorts that way, and OverCap needs that
 * order to drop the oldest first.
 */
#include "view/server/files/recording_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace view {

namespace {

// The Z counts as part of the suffix, so exactly the 15 characters of date and time stand before
// it.
constexpr std::string_view Suffix = "Z.csv.gz";

}  // namespace

std::string RecordingName(std::int64_t start) {
    using namespace std::chrono;
    const sys_seconds t{seconds{start}};
    // floor rounds towards the past, so a time before 1970 still falls in its own day and the time
    // of day below is never negative.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    std::array<char, 32> buf{};
    const int n =
        std::snprintf(buf.data(), buf.size(), "%04d%02u%02uT%02d%02d%02dZ.csv.gz",
                      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return {buf.data(), static_cast<std::size_t>(n)};
}

std::optional<std::int64_t> RecordingStart(std::string_view name) {
    if (name.size() != 15 + Suffix.size() || name[8] != 'T' || !name.ends_with(Suffix)) {
        return std::nullopt;
    }
    const auto number = [name](std::size_t at, std::size_t len) -> std::optional<int> {
        int v = 0;
        const char* b = name.data() + at;
        const auto [end, ec] = std::from_chars(b, b + len, v);
        // from_chars takes a minus sign and stops at the first non-digit, so "-1" and "1x" need
        // these checks to be refused.
        if (ec != std::errc{} || end != b + len || *b == '-' || *b == '+') {
            return std::nullopt;
        }
        return v;
    };
    const auto y = number(0, 4), mo = number(4, 2), d = number(6, 2);
    const auto h = number(9, 2), mi = number(11, 2), s = number(13, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    // For 19700102T010203Z: 1 day * 86400 + 1 * 3600 + 2 * 60 + 3 = 90123.
    const std::int64_t at = sys_days{ymd}.time_since_epoch().count() * 86400 + std::int64_t{*h} * 3600 +
                            std::int64_t{*mi} * 60 + *s;
    // Accepts only the exact spelling RecordingName gives this time, which keeps the two functions
    // inverse to each other.
    if (RecordingName(at) != name) {
        return std::nullopt;
    }
    return at;
}

std::string EventFileName(double at, EventKind kind) {
    // Rounded before it is split, so the carry reaches the seconds: 59.9996 becomes 60000 ms and
    // is named as second 60, that is 00:01:00.000, not 59 with a four-digit fraction.
    const auto ms = static_cast<std::int64_t>(std::llround(at * 1000));
    std::string name = RecordingName(ms / 1000);  // "YYYYMMDDTHHMMSSZ.csv.gz"
    std::array<char, 8> frac{};
    std::snprintf(frac.data(), frac.size(), ".%03d", static_cast<int>(ms % 1000));
    return name.substr(0, 15) + frac.data() + "Z-" + std::string(Name(kind)) + ".csv.gz";
}

std::optional<EventName> ParseEventName(std::string_view name) {
    // "YYYYMMDDTHHMMSS" ".mmm" "Z-" kind ".csv.gz"
    constexpr std::string_view ext = ".csv.gz";
    // The length is tested first because the fixed offsets below depend on it: 15 for date and
    // time, 4 for ".mmm", 2 for "Z-".
    if (name.size() < 21 + ext.size() || name[15] != '.' || name.substr(19, 2) != "Z-" ||
        !name.ends_with(ext)) {
        return std::nullopt;
    }
    const std::string_view kind = name.substr(21, name.size() - 21 - ext.size());
    const auto* k = std::ranges::find(EventKindNames, kind);
    int ms = 0;
    const char* m = name.data() + 16;
    const auto [end, ec] = std::from_chars(m, m + 3, ms);
    if (k == EventKindNames.end() || ec != std::errc{} || end != m + 3 || *m == '-' || *m == '+') {
        return std::nullopt;
    }
    // Rebuilt as a recording's name so that RecordingStart does the calendar checks.
    const auto start = RecordingStart(std::string(name.substr(0, 15)) + "Z.csv.gz");
    if (!start) {
        return std::nullopt;
    }
    // The position in EventKindNames is taken as the enum's value, so that table must keep the
    // enum's order.
    return EventName{.Time = static_cast<double>(*start) + ms / 1000.0,
                     .Kind = static_cast<EventKind>(k - EventKindNames.begin())};
}

namespace {

void putNumber(std::string& out, double v) {
    std::array<char, 40> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%.3f", v);
    out.append(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::string EventJson(const std::string& name, double peak, std::uint64_t bytes) {
    // A name that does not parse still gives an entry, with time 0.000 and kind Shock.
    const auto e = ParseEventName(name);
    std::string out = R"({"name":")" + name + R"(","time":)";
    putNumber(out, e ? e->Time : 0);
    out += R"(,"kind":")" + std::string(Name(e ? e->Kind : EventKind::Shock)) + R"(","peak":)";
    putNumber(out, peak);
    out += R"(,"bytes":)" + std::to_string(bytes) + "}";
    return out;
}

bool NeedsNewFile(std::int64_t start, std::int64_t row, std::uint64_t bytes, std::uint64_t limit) {
    const auto hour = [](std::int64_t t) {
        // Division rounding down, also before 1970: 3599 gives 0, 3600 gives 1, -1 and -3600 give
        // -1, -3601 gives -2.
        return t >= 0 ? t / RecordFileSpan : (t + 1) / RecordFileSpan - 1;
    };
    // Compared for inequality, so a clock set back into an earlier hour begins a new file too.
    return hour(row) != hour(start) || bytes >= limit;
}

std::vector<StoredFile> ListFiles(const std::string& dir, bool (*accept)(std::string_view name)) {
    std::vector<StoredFile> files;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        // A directory that cannot be opened looks the same to the caller as an empty one.
        return files;
    }
    // readdir_r is deprecated: readdir is safe on a stream no other thread
    // reads.
    // cppcheck-suppress readdirCalled
    while (const dirent* e = ::readdir(d)) {
        struct stat st {};
        // Links are not followed, so S_ISREG leaves them out; a file deleted since readdir fails
        // here and is skipped.
        if (accept(e->d_name) && ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            files.push_back({.Name = e->d_name, .Bytes = static_cast<std::uint64_t>(st.st_size)});
        }
    }
    ::closedir(d);
    std::ranges::sort(files, {}, &StoredFile::Name);
    return files;
}

std::vector<std::string> OverCap(const std::vector<StoredFile>& files, std::uint64_t cap) {
    std::uint64_t total = 0;
    for (const StoredFile& f : files) {
        total += f.Bytes;
    }
    std::vector<std::string> out;
    // Sizes 50, 30, 40 with cap 80: the total 120 drops to 70 after the first file, and the loop
    // ends. Writing i + 1 spares the last file, even one above the cap alone, and copes with an
    // empty list.
    for (std::size_t i = 0; i + 1 < files.size() && total > cap; ++i) {
        out.push_back(files[i].Name);
        total -= files[i].Bytes;
    }
    return out;
}

}  // namespace view
