#include "view/server/handlers/csv_download.hpp"

#include <algorithm>

namespace view {

namespace {

constexpr std::uint64_t RowsPerChunk = 1000;  // CSV rows formatted at a time

}  // namespace

std::optional<CsvDownload> StartCsvDownload(std::string& out, const Request& /*req*/, const Context& ctx) {
    const auto& rows = Get<RecentRows>(ctx.Units);
    AppendHead(out, 200, "text/csv; charset=utf-8", rows.CsvSize(),
               "Content-Disposition: attachment; filename=\"mpu6050-record.csv\"\r\n");
    out += CsvHeader;
    return CsvDownload{.NextRow = rows.First(), .EndRow = rows.Last() + 1};
}

Fill Refill(CsvDownload& d, std::string& out, const Context& ctx) {
    const auto& rows = Get<RecentRows>(ctx.Units);
    if (d.NextRow >= d.EndRow) {
        return Fill::Done;
    }
    if (d.NextRow < rows.First()) {
        return Fill::Gone;  // the client fell a minute behind: those rows are gone
    }
    const std::uint64_t to = std::min(d.EndRow, d.NextRow + RowsPerChunk);
    rows.AppendCsv(out, d.NextRow, to);
    d.NextRow = to;
    return Fill::More;
}

Beat OnPeriod(CsvDownload& /*d*/, std::string& /*out*/, bool /*pending*/, const Context& /*ctx*/) {
    return Beat::Nothing;  // it goes as fast as the client reads
}

}  // namespace view
