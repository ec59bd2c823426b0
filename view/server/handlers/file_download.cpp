#include "view/server/handlers/file_download.hpp"

#include <algorithm>

#include "view/server/files/recording_files.hpp"
#include "view/server/http/byte_range.hpp"

namespace view {

namespace {

constexpr std::size_t Chunk = std::size_t{128} * 1024;  // bytes read at a time

// Answers a request for a file of kind under prefix, if its name can be one.
std::optional<FileDownload> startStored(std::string& out, const Request& req, std::string_view prefix,
                                        StoredKind kind, bool (*accept)(std::string_view),
                                        const Context& ctx) {
    const std::string_view asked = req.Path.substr(prefix.size());
    if (ctx.Disk == nullptr || !ctx.Disk->Serves(kind) || !accept(asked)) {
        AppendTextResponse(out, 404, "not found\n");
        return std::nullopt;
    }
    std::optional<DiskRequest> disk = ctx.Disk->Take();
    if (!disk) {
        AppendTextResponse(out, 503, DiskBehind, RetryAfter);
        return std::nullopt;
    }
    disk->Open(kind, std::string(asked));
    return FileDownload{.Disk = std::move(*disk),
                        .Name = std::string(asked),
                        .Range = std::string(req.Range),
                        .HeadOnly = req.Method == "HEAD",
                        .Asked = ctx.Now};
}

// Asks for the next chunk, if any is left.
void askNext(FileDownload& d, double now) {
    if (d.Next >= d.End) {
        d.At = FileDownload::Step::Ended;
        return;
    }
    d.Disk.Read(d.Next, static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, d.End - d.Next)));
    d.At = FileDownload::Step::Sending;
    d.Asked = now;
}

// The file opened (or not): the head, or the refusal, to out.
void appendHead(FileDownload& d, std::string& out, const DiskAnswer& opened, double now) {
    d.At = FileDownload::Step::Ended;
    if (!opened.Found) {
        AppendTextResponse(out, 404, "not found\n");  // not listed, or deleted meanwhile
        return;
    }
    const std::uint64_t size = opened.Size;
    const ByteRange range = ParseRange(d.Range, size);
    const std::string disposition =
        "Content-Disposition: attachment; filename=\"" + d.Name + "\"\r\nAccept-Ranges: bytes\r\n";
    if (range.Kind == RangeKind::Unsatisfiable) {
        AppendTextResponse(out, 416, "the range is beyond the file\n",
                           "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        return;
    }
    d.Next = 0;
    d.End = size;
    if (range.Kind == RangeKind::Part) {
        d.Next = range.First;
        d.End = range.Last + 1;
        AppendHead(out, 206, "application/gzip", d.End - d.Next,
                   disposition + "Content-Range: bytes " + std::to_string(range.First) + "-" +
                       std::to_string(range.Last) + "/" + std::to_string(size) + "\r\n");
    } else {
        AppendHead(out, 200, "application/gzip", size, disposition);
    }
    if (!d.HeadOnly) {
        askNext(d, now);
    }
}

}  // namespace

std::optional<FileDownload> StartRecordingDownload(std::string& out, const Request& req, const Context& ctx) {
    return startStored(out, req, RecordingsPrefix, StoredKind::Recordings, IsRecording, ctx);
}

std::optional<FileDownload> StartEventDownload(std::string& out, const Request& req, const Context& ctx) {
    return startStored(out, req, EventsPrefix, StoredKind::Events, IsEventFile, ctx);
}

Fill Refill(FileDownload& d, std::string& out, const Context& ctx) {
    if (d.At == FileDownload::Step::Ended) {
        return Fill::Done;
    }
    if (d.At == FileDownload::Step::GaveUp) {
        return Fill::Gone;  // the client sees the length fall short
    }
    const DiskAnswer* a = d.Disk.Answer();
    if (a == nullptr) {
        return Fill::Wait;  // the disk has not answered yet
    }
    if (d.At == FileDownload::Step::Opening) {
        appendHead(d, out, *a, ctx.Now);
        return Fill::More;
    }
    if (a->Bytes.empty()) {
        return Fill::Gone;  // cut short (truncated meanwhile): the client sees the length fall short
    }
    d.Next += a->Bytes.size();
    d.Disk.TakeBytes(out);
    askNext(d, ctx.Now);  // read while the client takes this one in
    return Fill::More;
}

Beat OnPeriod(FileDownload& d, std::string& out, bool /*pending*/, const Context& ctx) {
    const bool waiting = d.At == FileDownload::Step::Opening || d.At == FileDownload::Step::Sending;
    if (!waiting || ctx.Now - d.Asked < DiskPatience || d.Disk.Answer() != nullptr) {
        return Beat::Nothing;
    }
    if (d.At == FileDownload::Step::Opening) {
        AppendTextResponse(out, 503, DiskBehind, RetryAfter);
        d.At = FileDownload::Step::Ended;
    } else {
        d.At = FileDownload::Step::GaveUp;
    }
    return Beat::Sent;  // sent, and then the reply ends
}

}  // namespace view
