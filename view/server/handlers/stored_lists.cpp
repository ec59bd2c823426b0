// /recordings.json and /events.json: the stored files, as the directories'
// listings have them. An event's peak is read from its file's gzip header
// (the comment "peak=G" the events' writer puts there).
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>

#include "posix/fd.hpp"
#include "view/server/files/gzip_members.hpp"
#include "view/server/files/recording_files.hpp"
#include "view/server/handlers/routes.hpp"
#include "view/server/http/reply.hpp"

namespace view {

namespace {

// The peak an event's file holds in its header, or 0.
double peakOf(const std::string& path) {
    const posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    std::array<char, 128> head{};
    const ssize_t n = fd ? ::pread(fd.Get(), head.data(), head.size(), 0) : -1;
    const std::string comment =
        GzipComment(std::string_view(head.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
    double peak = 0;
    if (comment.starts_with("peak=")) {
        std::from_chars(comment.data() + 5, comment.data() + comment.size(), peak);
    }
    return peak;
}

Made send(Reply& r, const std::string& body) {
    AppendHead(r.Out, 200, "application/json", body.size());
    r.Out += body;
    return Made::Resource;
}

}  // namespace

Made ServeRecordingList(Reply& r, const Request& /*req*/, const Context& ctx) {
    std::string body = R"({"recordings":[)";
    if (ctx.Dirs != nullptr && !ctx.Dirs->Recordings.empty()) {
        bool first = true;
        for (const StoredFile& f : ListFiles(ctx.Dirs->Recordings, IsRecording)) {
            body += first ? "" : ",";
            first = false;
            body += R"({"name":")" + f.Name + R"(","start":)";
            body += std::to_string(*RecordingStart(f.Name)) + ".000";
            body += R"(,"bytes":)" + std::to_string(f.Bytes) + "}";
        }
    }
    body += "]}\n";
    return send(r, body);
}

Made ServeEventList(Reply& r, const Request& /*req*/, const Context& ctx) {
    std::string body = R"({"events":[)";
    if (ctx.Dirs != nullptr && !ctx.Dirs->Events.empty()) {
        const std::vector<StoredFile> files = ListFiles(ctx.Dirs->Events, IsEventFile);
        for (auto f = files.rbegin(); f != files.rend(); ++f) {  // newest first
            body += f == files.rbegin() ? "" : ",";
            body += EventJson(f->Name, peakOf(ctx.Dirs->Events + "/" + f->Name), f->Bytes);
        }
    }
    body += "]}\n";
    return send(r, body);
}

}  // namespace view
