// /recordings/<name> and /events/<name>: a stored file, sent a chunk at a
// time as the client takes it in, whole or one range of it (byte_range.hpp).
// A long reply (long_reply.hpp) that waits on the disk: the file is opened
// and read on the disk reader's thread (disk_reader.hpp), the next chunk
// asked for as soon as one arrives, for at most DiskPatience each. The name
// must be one the directory's own listing holds: the path opened is never
// made from the request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "view/server/files/disk_reader.hpp"
#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"

namespace view {

struct FileDownload {
    enum class Step : std::uint8_t {
        Opening,  // the file asked to be opened: its head comes with the answer
        Sending,  // a chunk asked for
        Ended,    // all of it is in out
        GaveUp,   // the disk did not answer: cut short
    };
    DiskRequest Disk;
    std::string Name;
    std::string Range;  // the request's Range field
    bool HeadOnly = false;
    Step At = Step::Opening;
    double Asked = 0;        // monotonic seconds the disk was last asked
    std::uint64_t Next = 0;  // the next byte to send
    std::uint64_t End = 0;   // one past the last
};

// The paths the stored files are downloaded under, followed by their names.
inline constexpr std::string_view RecordingsPrefix = "/recordings/";
inline constexpr std::string_view EventsPrefix = "/events/";

// Asks for the file; a refusal when it can be none of the stored files
// (404), or when the disk is too far behind (503).
std::optional<FileDownload> StartRecordingDownload(std::string& out, const Request& req, const Context& ctx);
std::optional<FileDownload> StartEventDownload(std::string& out, const Request& req, const Context& ctx);
// Once the file is open, its head, or a refusal when there is no such file
// (404) or range (416); then the bytes.
Fill Refill(FileDownload& d, std::string& out, const Context& ctx);
// It goes as fast as the client reads and the disk answers; a disk that has
// not answered for DiskPatience ends it.
Beat OnPeriod(FileDownload& d, std::string& out, bool pending, const Context& ctx);
constexpr bool EndsOnHangUp(const FileDownload& /*d*/) { return false; }

}  // namespace view
