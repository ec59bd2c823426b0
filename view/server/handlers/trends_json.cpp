/*
 * Checks the query, hands it to the trend store as a question and sends the head at once. The
 * ticket the store gives back ties the reply to its question: OnPeriod asks for the answer with it
 * until the store has one, then sets Sent, and Refill ends the reply.
 */
#include "view/server/handlers/trends_json.hpp"

#include <charconv>

#include "view/server/analyses/trends.hpp"

namespace view {

namespace {

template <class T>
bool number(std::string_view text, T& v) {
    // The whole text must be the number: "12x" and an empty value are both refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc{} && end == text.data() + text.size();
}

TrendHandOver* storeOf(const Context& ctx) { return Get<Trends>(ctx.Units).Store; }

}  // namespace

std::optional<TrendQuery> ParseTrendQuery(std::string_view query, std::string& wrong) {
    TrendQuery q{.From = 0, .To = 0, .Points = TrendPointsDefault, .Columns = {}, .Spectrum = false};
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Cuts one pair off the front: "from=10&points=200" gives "from=10" and leaves
        // "points=200". A key without '=' gets an empty value, so a bare "from" is refused as a
        // bad number, and a repeated key overrides the earlier one.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        bool ok = true;
        if (key == "from") {
            ok = number(value, q.From);
        } else if (key == "to") {
            ok = number(value, q.To);
        } else if (key == "points") {
            ok = number(value, q.Points) && q.Points >= 1 && q.Points <= TrendPointsMax;
        } else if (key == "spectrum") {
            ok = value == "1" || value == "0";
            q.Spectrum = value == "1";
        } else if (key == "columns") {
            // Stops at the first unknown name. An empty list has no name to check and passes.
            for (std::string_view rest = value; ok && !rest.empty();) {
                const std::size_t comma = rest.find(',');
                const std::string_view name = rest.substr(0, comma);
                ok = IsTrendColumn(name);
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
            q.Columns = value;
        } else if (!key.empty()) {
            // Pairs with an empty key, as between the two '&' of "a&&b", are skipped and do not
            // get here.
            wrong = "unknown parameter '" + std::string(key) + "'";
            return std::nullopt;
        }
        if (!ok) {
            wrong = "bad " + std::string(key) + " '" + std::string(value) + "'";
            return std::nullopt;
        }
    }
    // 0 stands for an end not given, so the order is checked only when both are set;
    // from=100&to=100 is refused.
    if (q.From != 0 && q.To != 0 && q.To <= q.From) {
        wrong = "to must come after from";
        return std::nullopt;
    }
    return q;
}

std::optional<TrendsAnswer> StartTrendsAnswer(std::string& out, const Request& req, const Context& ctx) {
    TrendHandOver* store = storeOf(ctx);
    if (store == nullptr) {
        AppendTextResponse(out, 404, "the view keeps no trends: start it with --trends FILE\n");
        return std::nullopt;
    }
    std::string wrong;
    auto q = ParseTrendQuery(req.Query, wrong);
    if (!q) {
        AppendTextResponse(out, 400, "/trends.json: " + wrong + "\n");
        return std::nullopt;
    }
    if (req.Method == "HEAD") {  // the head alone: nothing to ask
        AppendHead(out, 200, "application/json", std::nullopt);
        return TrendsAnswer{.Ticket = 0, .Sent = true};
    }
    // Asked before the head is written: once a 200 is in out, a busy store could no longer be
    // answered with 503.
    const auto ticket = store->Ask(std::move(*q), ctx.Now);
    if (!ticket) {
        AppendTextResponse(out, 503, "the trend store is busy with other questions; try again shortly\n",
                           RetryAfter);
        return std::nullopt;
    }
    // No length is given, as the body is not known yet.
    AppendHead(out, 200, "application/json", std::nullopt);
    return TrendsAnswer{.Ticket = *ticket, .Sent = false};
}

// Adds nothing itself; the body comes from OnPeriod.
Fill Refill(TrendsAnswer& a, std::string& /*out*/, const Context& /*ctx*/) {
    return a.Sent ? Fill::Done : Fill::Wait;
}

Beat OnPeriod(TrendsAnswer& a, std::string& out, bool /*pending*/, const Context& ctx) {
    TrendHandOver* store = storeOf(ctx);
    if (a.Sent || store == nullptr || !store->Answer(a.Ticket, out)) {
        return Beat::Nothing;
    }
    a.Sent = true;
    return Beat::Sent;
}

}  // namespace view
