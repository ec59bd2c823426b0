// /recordings/<name> and /events/<name>: a stored file, sent a chunk at a
// time as the client takes it in, whole or one range of it (byte_range.hpp).
// A long reply (long_reply.hpp). The name must be one the directory's own
// listing holds: the path opened is never made from the request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "posix/fd.hpp"
#include "view/server/long_reply.hpp"

namespace view {

struct FileDownload {
    posix::Fd File;
    std::uint64_t Next = 0;  // the next byte to send
    std::uint64_t End = 0;   // one past the last
};

Fill Refill(FileDownload& d, std::string& out, const Context& ctx);
constexpr Beat OnPeriod(FileDownload& /*d*/, std::string& /*out*/, bool /*pending*/, const Context& /*ctx*/) {
    return Beat::Nothing;  // it goes as fast as the client reads
}
constexpr bool EndsOnHangUp(const FileDownload& /*d*/) { return false; }

}  // namespace view
