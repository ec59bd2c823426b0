// Fuzz target: the view's handling of untrusted input. The input is read as
// the monitor's output stream, cut into reads of sizes the input itself
// chooses, and as an HTTP request head. Checked: the counters add up; every
// group's texts are numbers as the monitor prints them and its values the
// doubles nearest those texts; the view's intake counts the same groups and
// its analyses give back exactly their texts; the live message is well-formed;
// a complete request has a path.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "view/server/http/http.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/input/intake.hpp"
#include "view/server/outputs/frame.hpp"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isNumberText(std::string_view t) {
    if (t.starts_with('-')) {
        t.remove_prefix(1);
    }
    if (t == "nan" || t == "inf") {
        return true;
    }
    const std::size_t point = t.find('.');
    return point != std::string_view::npos && point > 0 && t.size() - point >= 3 &&
           t.find_first_not_of("0123456789.") == std::string_view::npos &&
           t.find('.', point + 1) == std::string_view::npos;
}

// The groups as the assembler makes them, checked one by one: the CSV row
// of every group, by tick.
struct Groups {
    view::GroupAssembler Assembler;
    std::vector<std::string> Rows{""};

    void Take(std::string_view text, bool overlong) {
        const view::Group* g = Assembler.Feed(text, overlong);
        if (g == nullptr) {
            return;
        }
        check(g->Tick == Rows.size(), "groups are not counted one by one");
        std::string row = std::to_string(g->Tick);
        for (std::size_t c = 0; c < view::Channels; ++c) {
            const std::string_view t = g->Texts[c];
            check(isNumberText(t), "a group holds something that is not a printed number");
            double want = 0;
            std::from_chars(t.data(), t.data() + t.size(), want);
            const double got = g->Values[c];
            check(std::isnan(want) ? std::isnan(got) : got == want && std::signbit(got) == std::signbit(want),
                  "a value differs from the double nearest its text");
            row += ',';
            row += t;
        }
        Rows.push_back(row + '\n');
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // As the monitor's output, read in pieces of 1 to 16 bytes chosen by the
    // input's own bytes, then to its end: once through the splitter and the
    // assembler, every group checked, and once through the view's intake,
    // with analyses small enough that the recent rows and the history evict
    // all the time.
    Groups groups;
    view::LineSplitter splitter;
    view::Analyses all(view::AnalysisSizes{.Rows = 64, .RowBytes = std::size_t{64} * 48, .Buckets = 8});
    view::Intake intake(0, all);
    const view::Judgement calm{};
    intake.Open(0);
    const auto onLine = [&groups](std::string_view line, bool overlong) { groups.Take(line, overlong); };
    double now = 0;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t piece = 1 + static_cast<std::uint8_t>(input[at]) % 16;
        splitter.Feed(input.substr(at, piece), onLine);
        intake.Feed(input.substr(at, piece), now += 0.001);
        view::EveryPeriod(all, view::PeriodState{.Now = now, .Sensor = calm});
        at += piece;
    }
    splitter.End(onLine);
    groups.Assembler.End();
    intake.End();

    const view::Counters& n = groups.Assembler.Count();
    const view::Status status = intake.StatusAt(now);
    check(n.Groups == groups.Rows.size() - 1, "the group counter differs from the groups made");
    check(status.Count.Groups == n.Groups && status.Count.Malformed == n.Malformed &&
              status.Count.Dropped == n.Dropped && status.Ended,
          "the intake counts otherwise than the assembler");
    const auto lines = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    check(4 * n.Groups + n.Malformed <= lines, "more lines counted than there were");

    const auto& rec = view::Get<view::RecentRows>(all);
    check(rec.Last() == n.Groups && (n.Groups == 0 || rec.First() <= rec.Last()),
          "the recent rows do not end with the latest group");
    std::string csv(view::CsvHeader);
    rec.AppendCsv(csv, rec.First(), rec.Last() + 1);
    std::string want(view::CsvHeader);
    for (std::uint64_t tick = rec.First(); tick <= rec.Last(); ++tick) {
        want += groups.Rows[tick];
    }
    check(csv == want, "the recent rows differ from the groups' texts");
    check(csv.size() == rec.CsvSize(), "the recent rows' announced size is wrong");
    const auto& latest = view::Get<view::Latest>(all);
    const auto& plots = view::Get<view::History>(all);
    check(latest.Tick() == n.Groups, "the latest values are not the latest group's");

    std::string msg;
    view::AppendMessage(msg, true, status, latest, plots, plots.Oldest(), plots.Next());
    check(msg.starts_with("data: {") && msg.ends_with("}\n\n") && msg.find('\n') == msg.size() - 2,
          "a live message is not one line of data");

    // As a request head.
    const view::ParsedRequest req = view::ParseRequest(input);
    check(req.Status != view::RequestStatus::Complete || req.Req.Path.starts_with('/'),
          "a request was accepted without a path");
    return 0;
}
