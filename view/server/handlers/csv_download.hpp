// /record.csv: the recent rows (recent_rows.hpp) as CSV, formatted a chunk
// at a time as the client takes them in. A long reply (long_reply.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

struct CsvDownload {
    std::uint64_t NextRow = 0;  // the tick of the next row to send
    std::uint64_t EndRow = 0;   // one past the last row's tick
};

// Appends the head and the CSV header to out.
std::optional<CsvDownload> StartCsvDownload(std::string& out, const Request& req, const Context& ctx);
Fill Refill(CsvDownload& d, std::string& out, const Context& ctx);
Beat OnPeriod(CsvDownload& d, std::string& out, bool pending, const Context& ctx);
// A client that closes its sending half (curl does) still reads on.
constexpr bool EndsOnHangUp(const CsvDownload& /*d*/) { return false; }

}  // namespace view
