// /recordings.json and /events.json: the stored files, as the directories'
// listings have them, read on the disk reader's thread (disk_reader.hpp).
// An event's peak is the one its file's gzip header holds. A long reply
// (long_reply.hpp) that waits on the disk, for at most DiskPatience; an
// empty list when the directory is off.
#pragma once

#include <optional>
#include <string>

#include "view/server/files/disk_reader.hpp"
#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

struct StoredList {
    DiskRequest Disk = {};  // none when the directory is off
    StoredKind Kind = StoredKind::Recordings;
    bool HeadOnly = false;
    bool Sent = false;  // the whole answer is in out
    double Asked = 0;   // monotonic seconds the listing was asked
};

// Asks for the listing; a refusal when the disk is too far behind (503).
std::optional<StoredList> StartRecordingList(std::string& out, const Request& req, const Context& ctx);
std::optional<StoredList> StartEventList(std::string& out, const Request& req, const Context& ctx);
// Once the listing is read, the answer.
Fill Refill(StoredList& s, std::string& out, const Context& ctx);
// A disk that has not answered for DiskPatience: a refusal (503).
Beat OnPeriod(StoredList& s, std::string& out, bool pending, const Context& ctx);
constexpr bool EndsOnHangUp(const StoredList& /*s*/) { return false; }

}  // namespace view
