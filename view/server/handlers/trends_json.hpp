// /trends.json?from=&to=&points=&columns=&spectrum=1: the trend store's
// intervals from `from` to `to` (Unix seconds; default: all of them) in at
// most `points` buckets (default 500, at most 4000), each with its
// columns' mean, min and max (`columns`: names of summary's, comma-separated;
// default all), the baseline's medians and, with spectrum=1, its spectrum.
// SQLite is read on the store's thread (trend_handover.hpp): the head goes at
// once, the body when the answer is there. A long reply (long_reply.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "view/server/files/trend_handover.hpp"
#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

inline constexpr std::size_t TrendPointsDefault = 500;
inline constexpr std::size_t TrendPointsMax = 4000;

struct TrendsAnswer {
    std::size_t Ticket = 0;
    bool Sent = false;
};

// The question a query string asks; nullopt, with what is wrong in wrong.
std::optional<TrendQuery> ParseTrendQuery(std::string_view query, std::string& wrong);

std::optional<TrendsAnswer> StartTrendsAnswer(std::string& out, const Request& req, const Context& ctx);
Fill Refill(TrendsAnswer& a, std::string& out, const Context& ctx);
Beat OnPeriod(TrendsAnswer& a, std::string& out, bool pending, const Context& ctx);
constexpr bool EndsOnHangUp(const TrendsAnswer& /*a*/) { return false; }

}  // namespace view
