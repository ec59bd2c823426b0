// A reply as a connection holds it: the bytes waiting to be sent, an
// embedded file sent after them, and a long reply's own state between
// refills (long_reply.hpp). The handlers (routes.hpp) make it; the
// connections (connections.hpp) send it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "view/server/handlers/csv_download.hpp"
#include "view/server/handlers/file_download.hpp"
#include "view/server/handlers/live_stream.hpp"
#include "view/server/handlers/stored_lists.hpp"
#include "view/server/handlers/trends_json.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

// Nothing for a reply that ends with what it was given.
using LongReply =
    std::variant<std::monostate, LiveStream, CsvDownload, FileDownload, StoredList, TrendsAnswer>;

struct Reply {
    std::string Out;
    std::size_t OutSent = 0;
    std::string_view Body;  // an embedded file sent after Out
    std::size_t BodySent = 0;
    LongReply Long;

    [[nodiscard]] bool Pending() const { return OutSent < Out.size() || BodySent < Body.size(); }
};

// The contract, for whatever r holds. A short reply is done once sent, does
// nothing at a period and goes on when the client hangs up.
Fill Refill(Reply& r, const Context& ctx);
Beat OnPeriod(Reply& r, const Context& ctx);
bool EndsOnHangUp(const Reply& r);

// Whether r waits on the stored files' disk (a listing, a download): it
// makes its own head, for HEAD too, and is refilled when the reader answers.
bool WaitsOnDisk(const Reply& r);

}  // namespace view
