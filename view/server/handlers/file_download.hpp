// /recordings/<name> and /events/<name>: a stored file, sent a chunk at a
// time as the client takes it in, whole or one range of it (byte_range.hpp).
// A long reply (long_reply.hpp). The name must be one the directory's own
// listing holds: the path opened is never made from the request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "posix/fd.hpp"
#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

struct FileDownload {
    posix::Fd File;
    std::uint64_t Next = 0;  // the next byte to send
    std::uint64_t End = 0;   // one past the last
};

// The paths the stored files are downloaded under, followed by their names.
inline constexpr std::string_view RecordingsPrefix = "/recordings/";
inline constexpr std::string_view EventsPrefix = "/events/";

// Append the head to out, or a refusal when there is no such file (404) or
// range (416).
std::optional<FileDownload> StartRecordingDownload(std::string& out, const Request& req, const Context& ctx);
std::optional<FileDownload> StartEventDownload(std::string& out, const Request& req, const Context& ctx);
Fill Refill(FileDownload& d, std::string& out, const Context& ctx);
constexpr Beat OnPeriod(FileDownload& /*d*/, std::string& /*out*/, bool /*pending*/, const Context& /*ctx*/) {
    return Beat::Nothing;  // it goes as fast as the client reads
}
constexpr bool EndsOnHangUp(const FileDownload& /*d*/) { return false; }

}  // namespace view
