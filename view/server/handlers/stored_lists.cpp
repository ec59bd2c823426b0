/*
 * Answers the two listings in steps: the start takes a request from the disk reader and asks it
 * for one kind of file, Refill turns the answer into JSON once it is there, and OnPeriod ends the
 * wait with a 503 when that takes too long. Both check and set Sent, so only one of them ever
 * answers.
 */
#include "view/server/handlers/stored_lists.hpp"

#include <vector>

#include "view/server/files/recording_files.hpp"

namespace view {

namespace {

std::optional<StoredList> startList(std::string& out, const Request& req, StoredKind kind,
                                    const Context& ctx) {
    StoredList s{.Kind = kind, .HeadOnly = req.Method == "HEAD", .Asked = ctx.Now};
    if (ctx.Disk == nullptr || !ctx.Disk->Serves(kind)) {
        return s;  // an empty list, with no question
    }
    std::optional<DiskRequest> disk = ctx.Disk->Take();
    if (!disk) {
        AppendTextResponse(out, 503, DiskBehind, RetryAfter);
        return std::nullopt;
    }
    disk->List(kind);
    s.Disk = std::move(*disk);
    return s;
}

// The listing's JSON: the recordings oldest first, the events newest first.
std::string body(StoredKind kind, const std::vector<ListedFile>& files) {
    std::string out = kind == StoredKind::Recordings ? R"({"recordings":[)" : R"({"events":[)";
    if (kind == StoredKind::Recordings) {
        for (const ListedFile& f : files) {
            // The first entry is known by its address, so commas stand only between entries.
            out += &f == files.data() ? "" : ",";
            out += R"({"name":")" + f.Name + R"(","start":)";
            out += std::to_string(RecordingStart(f.Name).value_or(0)) + ".000";  // listed: a recording's name
            out += R"(,"bytes":)" + std::to_string(f.Bytes) + "}";
        }
    } else {
        for (auto f = files.rbegin(); f != files.rend(); ++f) {
            out += f == files.rbegin() ? "" : ",";
            out += EventJson(f->Name, f->Peak, f->Bytes);
        }
    }
    out += "]}\n";
    return out;
}

}  // namespace

std::optional<StoredList> StartRecordingList(std::string& out, const Request& req, const Context& ctx) {
    return startList(out, req, StoredKind::Recordings, ctx);
}

std::optional<StoredList> StartEventList(std::string& out, const Request& req, const Context& ctx) {
    return startList(out, req, StoredKind::Events, ctx);
}

Fill Refill(StoredList& s, std::string& out, const Context& /*ctx*/) {
    if (s.Sent) {
        return Fill::Done;
    }
    // Without a request (directory off) listed is null too, but then nothing is awaited and the
    // list goes out empty at once, as {"recordings":[]}.
    const DiskAnswer* listed = s.Disk ? s.Disk.Answer() : nullptr;
    if (s.Disk && listed == nullptr) {
        return Fill::Wait;  // the disk has not answered yet
    }
    // Built for HEAD as well, since Content-Length has to be the size that GET would send.
    const std::string json = body(s.Kind, listed != nullptr ? listed->Files : std::vector<ListedFile>());
    AppendHead(out, 200, "application/json", json.size());
    if (!s.HeadOnly) {
        out += json;
    }
    s.Sent = true;
    return Fill::More;
}

Beat OnPeriod(StoredList& s, std::string& out, bool /*pending*/, const Context& ctx) {
    // An answer that is already there is left to Refill, however late it came.
    if (s.Sent || !s.Disk || ctx.Now - s.Asked < DiskPatience || s.Disk.Answer() != nullptr) {
        return Beat::Nothing;
    }
    // Refill writes the head only together with the answer, so nothing has gone out yet and a
    // whole 503 can still be sent.
    AppendTextResponse(out, 503, DiskBehind, RetryAfter);
    s.Sent = true;
    return Beat::Sent;  // sent, and then the reply ends
}

}  // namespace view
