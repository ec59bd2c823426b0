#include "view/server/handlers/file_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "view/server/files/recording_files.hpp"
#include "view/server/http/byte_range.hpp"

namespace view {

namespace {

constexpr std::size_t Chunk = std::size_t{64} * 1024;  // bytes read at a time

// Answers a request for the file under prefix in dir, if the listing of dir
// holds its name.
std::optional<FileDownload> serveStored(std::string& out, const Request& req, std::string_view prefix,
                                        const std::string& dir, bool (*accept)(std::string_view)) {
    const std::string_view asked = req.Path.substr(prefix.size());
    std::string name;
    if (!dir.empty()) {
        for (StoredFile& f : ListFiles(dir, accept)) {
            if (f.Name == asked) {
                name = std::move(f.Name);
            }
        }
    }
    if (name.empty()) {
        AppendTextResponse(out, 404, "not found\n");
        return std::nullopt;
    }
    posix::Fd file(::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!file || ::fstat(file.Get(), &st) != 0) {
        AppendTextResponse(out, 404, "not found\n");  // deleted meanwhile
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const ByteRange range = ParseRange(req.Range, size);
    const std::string disposition =
        "Content-Disposition: attachment; filename=\"" + name + "\"\r\nAccept-Ranges: bytes\r\n";
    if (range.Kind == RangeKind::Unsatisfiable) {
        AppendTextResponse(out, 416, "the range is beyond the file\n",
                           "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        return std::nullopt;
    }
    FileDownload d{.File = std::move(file), .Next = 0, .End = size};
    if (range.Kind == RangeKind::Part) {
        d.Next = range.First;
        d.End = range.Last + 1;
        AppendHead(out, 206, "application/gzip", d.End - d.Next,
                   disposition + "Content-Range: bytes " + std::to_string(range.First) + "-" +
                       std::to_string(range.Last) + "/" + std::to_string(size) + "\r\n");
    } else {
        AppendHead(out, 200, "application/gzip", size, disposition);
    }
    return d;
}

}  // namespace

std::optional<FileDownload> StartRecordingDownload(std::string& out, const Request& req, const Context& ctx) {
    return serveStored(out, req, RecordingsPrefix, ctx.Dirs ? ctx.Dirs->Recordings : std::string(),
                       IsRecording);
}

std::optional<FileDownload> StartEventDownload(std::string& out, const Request& req, const Context& ctx) {
    return serveStored(out, req, EventsPrefix, ctx.Dirs ? ctx.Dirs->Events : std::string(), IsEventFile);
}

Fill Refill(FileDownload& d, std::string& out, const Context& /*ctx*/) {
    if (d.Next >= d.End) {
        return Fill::Done;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, d.End - d.Next));
    const std::size_t at = out.size();
    out.resize(at + want);
    const ssize_t n = ::pread(d.File.Get(), out.data() + at, want, static_cast<off_t>(d.Next));
    if (n <= 0) {
        out.resize(at);
        return Fill::Gone;  // cut short (truncated meanwhile): the client sees the length fall short
    }
    out.resize(at + static_cast<std::size_t>(n));
    d.Next += static_cast<std::uint64_t>(n);
    return Fill::More;
}

}  // namespace view
