#include "view/server/files/recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "posix/error.hpp"
#include "posix/fd.hpp"
#include "view/server/files/gzip_members.hpp"

namespace view {

namespace {

constexpr double CapEvery = 10;  // s between checks of the directory's total

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

std::vector<StoredFile> listRecordings(const std::string& dir) { return ListFiles(dir, IsRecording); }

// The whole seconds of a row's time (its text up to the '.').
std::int64_t rowSeconds(std::string_view row) {
    std::int64_t t = 0;
    std::from_chars(row.data(), row.data() + row.size(), t);
    return t;
}

std::string errorText() { return posix::Describe(errno); }

// Writes an event's file whole (a hidden name, synced, renamed) and keeps
// the directory within its count and size; the event's JSON, or nullopt
// when it could not be written (told on standard error).
std::optional<std::string> writeEvent(const std::string& dir, const EventFile& e) {
    GzipMembers gzip;
    std::string packed;
    std::array<char, 32> comment{};
    std::snprintf(comment.data(), comment.size(), "peak=%.3f", e.Peak);
    gzip.Append(e.Text, packed, comment.data());
    const std::string path = dir + "/" + e.Name;
    const std::string hidden = dir + "/." + e.Name + ".part";
    bool ok = false;
    {
        const posix::Fd f(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::string_view rest = packed;
        while (f && !rest.empty()) {
            const ssize_t n = ::write(f.Get(), rest.data(), rest.size());
            if (n <= 0 && errno != EINTR) {
                break;
            }
            rest.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        ok = f && rest.empty() && ::fdatasync(f.Get()) == 0 && ::rename(hidden.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        say("view: event " + e.Name + " not stored (" + errorText() + ")\n");
        (void)::unlink(hidden.c_str());
        return std::nullopt;
    }
    std::vector<StoredFile> files = ListFiles(dir, IsEventFile);
    const std::size_t extra = files.size() > EventsKept ? files.size() - EventsKept : 0;
    std::vector<std::string> gone = OverCap(
        std::vector<StoredFile>(files.begin() + static_cast<std::ptrdiff_t>(extra), files.end()), EventsCap);
    for (std::size_t i = 0; i < extra; ++i) {
        gone.push_back(files[i].Name);
    }
    for (const std::string& name : gone) {
        std::string old = dir;
        old += '/';
        old += name;
        (void)::unlink(old.c_str());
    }
    return EventJson(e.Name, e.Peak, packed.size());
}

}  // namespace

// The thread's own state.
struct Recorder::Writer {
    Writer(const RecordSettings& s, RecordFigures& f) : Settings(s), Figures(f) {}

    const RecordSettings& Settings;
    RecordFigures& Figures;

    GzipMembers Gzip;
    posix::Fd File;
    std::string Name;
    std::int64_t Start = 0;     // Unix seconds of its first row
    std::uint64_t Written = 0;  // its length, whole members only
    std::uint64_t Others = 0;   // the other recordings' bytes, at the last look
    std::string Pending;        // rows for the next member
    std::uint64_t PendingRows = 0;
    RowText Text;
    std::string Rows;     // the rows of the records taken
    std::string Partial;  // a record cut in two by the ring's end
    std::string Packed;   // the member compressed
    bool Paused = false;
    bool Unsynced = false;  // written (or cut) since its last sync
    double RetryAt = 0;
    double MemberAt = 0;
    double SyncAt = 0;
    double CapAt = 0;

    void Take(RowRing& ring, double now);
    void AddRows(std::string_view rows, double now);
    void Add(std::string_view row, double now);
    void Flush(double now);
    void Sync();
    void Close();
    bool Open(std::int64_t start, double now);
    void Pause(const std::string& why, double now);
    void EnforceCap();
    void Report() { Figures.Bytes.store(Others + Written, std::memory_order_relaxed); }
};

// The ring's records, turned into rows all at once; a record cut in two by
// the ring's end is put together first.
void Recorder::Writer::Take(RowRing& from, double now) {
    Rows.clear();
    for (std::span<const char> piece = from.Peek(); !piece.empty(); piece = from.Peek()) {
        std::string_view v(piece.data(), piece.size());
        while (!v.empty()) {
            if (!Partial.empty()) {
                const std::size_t whole = RowText::RecordBytes(Partial);
                const std::size_t want = (whole == 0 ? RowHeadBytes : whole) - Partial.size();
                const std::size_t taken = std::min(want, v.size());
                Partial.append(v.substr(0, taken));
                v.remove_prefix(taken);
                if (Partial.size() == RowText::RecordBytes(Partial)) {
                    Text.Append(Rows, Partial);
                    Partial.clear();
                }
                continue;
            }
            const std::size_t whole = RowText::RecordBytes(v);
            if (whole == 0 || whole > v.size()) {
                Partial.assign(v);
                break;
            }
            Text.Append(Rows, v.substr(0, whole));
            v.remove_prefix(whole);
        }
        from.Pop(piece.size());
    }
    if (!Rows.empty()) {
        AddRows(Rows, now);
    }
}

// Whole rows. Their times only grow, so when the last of them still belongs
// in the file being written, so do all: they go in at once, without a look
// at each; else one by one.
void Recorder::Writer::AddRows(std::string_view rows, double now) {
    const std::size_t before = rows.size() >= 2 ? rows.rfind('\n', rows.size() - 2) : std::string_view::npos;
    const std::string_view lastRow = rows.substr(before == std::string_view::npos ? 0 : before + 1);
    if (File && !NeedsNewFile(Start, rowSeconds(lastRow), Written, Settings.FileLimit)) {
        Pending.append(rows);
        for (const char* p = rows.data();
             (p = static_cast<const char*>(
                  std::memchr(p, '\n', static_cast<std::size_t>(rows.data() + rows.size() - p)))) != nullptr;
             ++p) {
            ++PendingRows;
        }
        return;
    }
    for (std::size_t used = 0; used < rows.size();) {
        const std::size_t nl = rows.find('\n', used);
        Add(rows.substr(used, nl + 1 - used), now);
        used = nl + 1;
    }
}

void Recorder::Writer::Add(std::string_view row, double now) {
    const std::int64_t t = rowSeconds(row);
    if (!File || NeedsNewFile(Start, t, Written, Settings.FileLimit)) {
        if (File) {
            Flush(now);
            Close();
        }
        if (!Paused || now >= RetryAt) {
            Open(t, now);
        }
    }
    Pending.append(row);
    ++PendingRows;
}

// The rows pending as one member at the end of the file.
void Recorder::Writer::Flush(double now) {
    if (PendingRows == 0) {
        return;
    }
    const std::uint64_t rows = PendingRows;
    if (!File || (Paused && now < RetryAt)) {
        Figures.Lost.fetch_add(rows, std::memory_order_relaxed);
        Pending.clear();
        PendingRows = 0;
        return;
    }
    if (Written == 0) {
        Pending.insert(0, RecordingHeader);
    }
    Packed.clear();
    Gzip.Append(Pending, Packed);
    Pending.clear();
    PendingRows = 0;
    std::string_view rest = Packed;
    std::uint64_t at = Written;
    while (!rest.empty()) {
        const ssize_t n = ::pwrite(File.Get(), rest.data(), rest.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const std::string why = n < 0 ? posix::Describe(errno) : "nothing written";
            // Back to the last whole member; a file without one goes.
            if (Written == 0) {
                Close();
            } else {
                [[maybe_unused]] const int cut = ::ftruncate(File.Get(), static_cast<off_t>(Written));
                Unsynced = true;
            }
            Figures.Lost.fetch_add(rows, std::memory_order_relaxed);
            Pause(why, now);
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    Written = at;
    Unsynced = true;
    Figures.Rows.fetch_add(rows, std::memory_order_relaxed);
    Report();
    if (Paused) {
        Paused = false;
        Figures.Paused.store(false, std::memory_order_relaxed);
        say("view: recording resumed in " + Settings.Dir + "\n");
    }
}

void Recorder::Writer::Pause(const std::string& why, double now) {
    RetryAt = now + RetrySeconds;
    if (!Paused) {
        Paused = true;
        Figures.Paused.store(true, std::memory_order_relaxed);
        say("view: recording paused (" + Settings.Dir + ": " + why + "); retried every second\n");
    }
}

// Only when something was written since the last sync: an idle recording
// (the input ended, the disk paused) costs the disk nothing.
void Recorder::Writer::Sync() {
    if (File && Unsynced && ::fdatasync(File.Get()) == 0) {
        Unsynced = false;
        Figures.Syncs.fetch_add(1, std::memory_order_relaxed);
    }
}

// Syncs and closes the file; one left without a whole member is deleted.
void Recorder::Writer::Close() {
    if (!File) {
        return;
    }
    Sync();
    File.Reset();
    if (Written == 0) {
        (void)::unlink((Settings.Dir + "/" + Name).c_str());
    }
    Others += Written;
    Written = 0;
    Unsynced = false;
}

// A file for rows from Unix time start. One of that name already there (the
// view restarted within the second) is continued: members follow members.
bool Recorder::Writer::Open(std::int64_t start, double now) {
    Name = RecordingName(start);
    const std::string path = Settings.Dir + "/" + Name;
    File.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    struct stat st {};
    if (!File || ::fstat(File.Get(), &st) != 0) {
        const std::string why = posix::Describe(errno);
        File.Reset();
        Pause(why, now);
        return false;
    }
    Start = start;
    Written = static_cast<std::uint64_t>(st.st_size);
    Unsynced = Written > 0;  // continued: what the last run wrote may not be on the disk yet
    EnforceCap();
    return true;
}

void Recorder::Writer::EnforceCap() {
    std::vector<StoredFile> files = listRecordings(Settings.Dir);
    if (File) {  // the file being written counts last, whatever its name
        std::erase_if(files, [this](const StoredFile& f) { return f.Name == Name; });
        files.push_back({.Name = Name, .Bytes = Written});
    }
    const std::vector<std::string> gone = OverCap(files, Settings.Cap);
    std::uint64_t total = 0;
    for (const StoredFile& f : files) {
        if (std::ranges::find(gone, f.Name) != gone.end() &&
            ::unlink((Settings.Dir + "/" + f.Name).c_str()) == 0) {
            continue;
        }
        total += f.Bytes;
    }
    Others = total - (File ? Written : 0);
    Report();
}

void Recorder::Store(EventFile e) {
    {
        const std::scoped_lock held(lock);
        jobs.push_back(std::move(e));
    }
    wake.notify_one();
}

void Recorder::TakeStored(std::vector<std::string>& into) {
    const std::scoped_lock held(lock);
    for (std::string& json : stored) {
        into.push_back(std::move(json));
    }
    stored.clear();
}

Recorder::Recorder(RecordSettings s) : settings(std::move(s)) {}

std::expected<std::unique_ptr<Recorder>, std::string> Recorder::Start(const RecordSettings& settings) {
    for (const auto& [option, dir] :
         {std::pair{"--record ", &settings.Dir}, std::pair{"--events ", &settings.EventsDir}}) {
        if (!dir->empty() && ::mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST) {
            return std::unexpected(option + *dir + ": " + posix::Describe(errno));
        }
    }
    const std::vector<StoredFile> files =
        settings.Dir.empty() ? std::vector<StoredFile>() : listRecordings(settings.Dir);
    if (!files.empty()) {
        const auto cut = RepairTail(settings.Dir + "/" + files.back().Name);
        if (!cut) {
            return std::unexpected("--record: " + cut.error());
        }
        if (*cut > 0) {
            say("view: " + files.back().Name + ": a torn end of " + std::to_string(*cut) +
                " bytes cut off (the view stopped while writing it)\n");
        }
    }
    // An event's file left half-written by a crash (under its hidden name).
    if (!settings.EventsDir.empty()) {
        for (const StoredFile& f : ListFiles(settings.EventsDir, [](std::string_view name) {
                 return name.starts_with('.') && name.ends_with(".csv.gz.part");
             })) {
            (void)::unlink((settings.EventsDir + "/" + f.Name).c_str());
        }
    }
    auto recorder = std::make_unique<Recorder>(settings);
    recorder->thread = std::jthread([r = recorder.get()](const std::stop_token& stop) { r->run(stop); });
    return recorder;
}

Recorder::~Recorder() {
    thread.request_stop();
    if (thread.joinable()) {
        thread.join();
    }
}

void Recorder::run(const std::stop_token& stop) {
    Writer w(settings, figures);
    const bool recording = !settings.Dir.empty();
    double now = steadyNow();
    w.MemberAt = now + settings.MemberEvery;
    w.SyncAt = now + settings.SyncEvery;
    w.CapAt = now;
    for (;;) {
        const bool stopping = stop.stop_requested();
        now = steadyNow();
        w.Take(ring, now);
        if (now >= w.CapAt && recording) {
            w.EnforceCap();
            w.CapAt = now + CapEvery;
        }
        if (now >= w.MemberAt || stopping) {
            w.Flush(now);
            w.MemberAt = now + settings.MemberEvery;
        }
        if (now >= w.SyncAt || stopping) {
            w.Sync();
            w.SyncAt = now + settings.SyncEvery;
        }
        std::vector<EventFile> todo;
        {
            std::unique_lock held(lock);
            if (!stopping && recording) {
                // Until the next member is due (the ring holds far more than
                // that), or an event's file is handed over: two wake-ups a
                // second.
                const std::chrono::duration<double> until(std::max(w.MemberAt - steadyNow(), 0.0));
                wake.wait_for(held, stop, until, [this] { return !jobs.empty(); });
            } else if (!stopping) {
                // Events only: nothing to do until one is handed over.
                wake.wait(held, stop, [this] { return !jobs.empty(); });
            }
            todo.swap(jobs);
        }
        for (EventFile& e : todo) {
            if (auto json = writeEvent(settings.EventsDir, e)) {
                const std::scoped_lock held(lock);
                stored.push_back(std::move(*json));
            }
        }
        if (stopping) {
            break;
        }
    }
    w.Close();
}

}  // namespace view
