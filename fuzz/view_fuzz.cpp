// Fuzz target: the view's handling of untrusted input. The input is read as
// the monitor's output stream, cut into reads of sizes the input itself
// chooses, and as an HTTP request head. Checked: the counters add up; every
// group's texts are numbers as the monitor prints them and its values the
// doubles nearest those texts; the recent rows give back exactly the texts of
// the groups; the live message is well-formed; a complete request has a path.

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

#include "view/server/frame.hpp"
#include "view/server/groups.hpp"
#include "view/server/history.hpp"
#include "view/server/http.hpp"
#include "view/server/recent_rows.hpp"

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

// Small enough that the recent rows and the history evict all the time.
struct Sink {
    view::GroupAssembler Assembler;
    view::RecentRows Recent{64, std::size_t{64} * 48};
    view::History History{8};
    view::Latest Latest;
    std::vector<std::string> Rows{""};  // the CSV row of every group, by tick
    std::uint64_t Groups = 0;
    double Time = 0;

    void Take(std::string_view text, bool overlong) {
        const view::Group* g = Assembler.Feed(text, overlong);
        if (g == nullptr) {
            return;
        }
        check(g->Tick == ++Groups, "groups are not counted one by one");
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
        Time += 0.001;
        Recent.Add(*g, Time);
        History.Add(*g, Time);
        Latest.Set(*g);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // As the monitor's output, read in pieces of 1 to 16 bytes chosen by the
    // input's own bytes, then to its end.
    Sink sink;
    view::LineSplitter splitter;
    const auto onLine = [&sink](std::string_view line, bool overlong) { sink.Take(line, overlong); };
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t piece = 1 + static_cast<std::uint8_t>(input[at]) % 16;
        splitter.Feed(input.substr(at, piece), onLine);
        at += piece;
    }
    splitter.End(onLine);
    sink.Assembler.End();
    sink.History.Flush();

    const view::Counters& n = sink.Assembler.Count();
    check(n.Groups == sink.Groups, "the group counter differs from the groups made");
    const auto lines = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    check(4 * n.Groups + n.Malformed <= lines, "more lines counted than there were");

    const view::RecentRows& rec = sink.Recent;
    check(rec.Last() == n.Groups && (n.Groups == 0 || rec.First() <= rec.Last()),
          "the recent rows do not end with the latest group");
    std::string csv(view::CsvHeader);
    rec.AppendCsv(csv, rec.First(), rec.Last() + 1);
    std::string want(view::CsvHeader);
    for (std::uint64_t tick = rec.First(); tick <= rec.Last(); ++tick) {
        want += sink.Rows[tick];
    }
    check(csv == want, "the recent rows differ from the groups' texts");
    check(csv.size() == rec.CsvSize(), "the recent rows' announced size is wrong");

    std::string msg;
    view::AppendMessage(msg, true, view::Status{.Count = n}, sink.Latest, sink.History, sink.History.Oldest(),
                        sink.History.Next());
    check(msg.starts_with("data: {") && msg.ends_with("}\n\n") && msg.find('\n') == msg.size() - 2,
          "a live message is not one line of data");

    // As a request head.
    const view::ParsedRequest req = view::ParseRequest(input);
    check(req.Status != view::RequestStatus::Complete || req.Req.Path.starts_with('/'),
          "a request was accepted without a path");
    return 0;
}
