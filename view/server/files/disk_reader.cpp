#include "view/server/files/disk_reader.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "posix/error.hpp"
#include "posix/fd.hpp"
#include "view/server/files/gzip_members.hpp"
#include "view/server/files/recording_files.hpp"

namespace view {

namespace {

enum class Query : std::uint8_t { List, Open, Read };

struct Question {
    Query What = Query::List;
    StoredKind Kind = StoredKind::Recordings;
    std::string Name = {};  // an open's
    std::uint64_t At = 0;
    std::size_t Length = 0;
};

// Where an entry is; the table's lock guards it.
enum class Phase : std::uint8_t {
    Free,
    Held,      // a request holds it, no question outstanding
    Asked,     // a question waits for the thread
    Working,   // the thread answers it
    Answered,  // the answer is in, for the request to read
    Closing,   // its request is gone: the thread is to close its file
};

}  // namespace

struct DiskTable {
    struct Entry {
        Phase State = Phase::Free;
        bool Released = false;    // its request went while the thread was working on it
        std::uint64_t Order = 0;  // when its question (or its closing) came
        Question Next;            // the loop's, but while Working
        posix::Fd File;           // the thread's: the file opened
        DiskAnswer Answer;        // the thread's while Working, the request's once Answered
    };

    StoredDirs Dirs;
    posix::Fd Ready;  // the eventfd the thread tells answers by
    std::mutex Lock;
    std::condition_variable Wake;      // a question, a closing or the stop, for the thread
    std::condition_variable Finished;  // the thread's end, for the reader
    bool Stop = false;
    bool Done = false;
    std::uint64_t Asked = 0;  // questions and closings so far
    std::array<Entry, DiskEntries> Entries;
};

namespace {

const std::string& dirOf(const StoredDirs& dirs, StoredKind kind) {
    return kind == StoredKind::Recordings ? dirs.Recordings : dirs.Events;
}

bool (*namesOf(StoredKind kind))(std::string_view) {
    return kind == StoredKind::Recordings ? IsRecording : IsEventFile;
}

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

// On the thread, the lock not held: the answer to q into e.
void answer(const StoredDirs& dirs, DiskTable::Entry& e, const Question& q) {
    DiskAnswer& a = e.Answer;
    a.Files.clear();
    a.Found = false;
    a.Size = 0;
    a.Bytes.clear();
    const std::string& dir = dirOf(dirs, q.Kind);
    switch (q.What) {
        case Query::List:
            for (StoredFile& f : ListFiles(dir, namesOf(q.Kind))) {
                const double peak = q.Kind == StoredKind::Events ? peakOf(dir + "/" + f.Name) : 0;
                a.Files.push_back({.Name = std::move(f.Name), .Bytes = f.Bytes, .Peak = peak});
            }
            return;
        case Query::Open: {
            e.File.Reset();
            // Only a name the directory lists: the path opened is never made
            // from the name alone.
            const std::vector<StoredFile> files = ListFiles(dir, namesOf(q.Kind));
            if (std::ranges::none_of(files, [&q](const StoredFile& f) { return f.Name == q.Name; })) {
                return;
            }
            e.File.Reset(
                ::open((dir + "/" + q.Name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            struct stat st {};
            if (!e.File || ::fstat(e.File.Get(), &st) != 0) {
                e.File.Reset();  // deleted meanwhile
                return;
            }
            a.Found = true;
            a.Size = static_cast<std::uint64_t>(st.st_size);
            return;
        }
        case Query::Read: {
            a.Bytes.resize(q.Length);
            ssize_t n = -1;
            if (e.File) {
                do {
                    n = ::pread(e.File.Get(), a.Bytes.data(), q.Length, static_cast<off_t>(q.At));
                } while (n < 0 && errno == EINTR);
            }
            a.Bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return;
        }
    }
}

// The entry whose question (or closing) came first; nullptr when none waits.
DiskTable::Entry* oldest(DiskTable& t) {
    DiskTable::Entry* found = nullptr;
    for (DiskTable::Entry& e : t.Entries) {
        if ((e.State == Phase::Asked || e.State == Phase::Closing) &&
            (found == nullptr || e.Order < found->Order)) {
            found = &e;
        }
    }
    return found;
}

void serve(DiskTable& t) {
    std::unique_lock held(t.Lock);
    for (;;) {
        t.Wake.wait(held, [&t] { return t.Stop || oldest(t) != nullptr; });
        if (t.Stop) {
            break;
        }
        DiskTable::Entry& e = *oldest(t);
        const bool closing = e.State == Phase::Closing;
        const Question q = e.Next;
        e.State = Phase::Working;
        held.unlock();
        if (!closing) {
            answer(t.Dirs, e, q);
        }
        held.lock();
        if (closing || e.Released) {
            // Nobody reads the entry again: its file is closed and it is free.
            held.unlock();
            e.File.Reset();
            held.lock();
            e.State = Phase::Free;
            e.Released = false;
            continue;
        }
        e.State = Phase::Answered;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(t.Ready.Get(), &one, sizeof one);
    }
    held.unlock();
    for (DiskTable::Entry& e : t.Entries) {
        e.File.Reset();
    }
    held.lock();
    t.Done = true;
    t.Finished.notify_all();
}

void ask(DiskTable& t, std::size_t index, Question q) {
    {
        const std::scoped_lock held(t.Lock);
        DiskTable::Entry& e = t.Entries[index];
        e.Next = std::move(q);
        e.Order = ++t.Asked;
        e.State = Phase::Asked;
    }
    t.Wake.notify_one();
}

}  // namespace

DiskRequest::DiskRequest(DiskRequest&& other) noexcept
    : table(std::exchange(other.table, nullptr)), index(other.index) {}

DiskRequest& DiskRequest::operator=(DiskRequest&& other) noexcept {
    if (this != &other) {
        release();
        table = std::exchange(other.table, nullptr);
        index = other.index;
    }
    return *this;
}

DiskRequest::~DiskRequest() { release(); }

void DiskRequest::release() noexcept {
    if (table == nullptr) {
        return;
    }
    bool close = false;
    {
        const std::scoped_lock held(table->Lock);
        DiskTable::Entry& e = table->Entries[index];
        if (e.State == Phase::Working) {
            e.Released = true;
        } else if (e.File) {  // not the thread's while it is not working on it
            e.State = Phase::Closing;
            e.Order = ++table->Asked;
            close = true;
        } else {
            e.State = Phase::Free;
        }
    }
    if (close) {
        table->Wake.notify_one();
    }
    table = nullptr;
}

void DiskRequest::List(StoredKind kind) { ask(*table, index, {.What = Query::List, .Kind = kind}); }

void DiskRequest::Open(StoredKind kind, std::string name) {
    ask(*table, index, {.What = Query::Open, .Kind = kind, .Name = std::move(name)});
}

void DiskRequest::Read(std::uint64_t at, std::size_t length) {
    ask(*table, index, {.What = Query::Read, .At = at, .Length = length});
}

const DiskAnswer* DiskRequest::Answer() const {
    if (table == nullptr) {
        return nullptr;
    }
    const std::scoped_lock held(table->Lock);
    const DiskTable::Entry& e = table->Entries[index];
    return e.State == Phase::Answered ? &e.Answer : nullptr;
}

void DiskRequest::TakeBytes(std::string& out) {
    const std::scoped_lock held(table->Lock);
    DiskTable::Entry& e = table->Entries[index];
    if (e.State != Phase::Answered) {
        return;
    }
    if (out.empty()) {
        out.swap(e.Answer.Bytes);
    } else {
        out += e.Answer.Bytes;
    }
    e.Answer.Bytes.clear();
}

std::expected<std::unique_ptr<DiskReader>, std::string> DiskReader::Start(const StoredDirs& dirs) {
    auto t = std::make_shared<DiskTable>();
    t->Dirs = dirs;
    t->Ready.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!t->Ready) {
        return std::unexpected("eventfd: " + posix::Describe(errno));
    }
    return std::make_unique<DiskReader>(std::move(t));
}

// The thread holds the table too: left to the process's exit, it still has
// it.
DiskReader::DiskReader(std::shared_ptr<DiskTable> t)
    : table(std::move(t)), thread([shared = table] { serve(*shared); }) {}

DiskReader::~DiskReader() {
    std::unique_lock held(table->Lock);
    table->Stop = true;
    table->Wake.notify_one();
    const bool done = table->Finished.wait_for(held, std::chrono::duration<double>(DiskStopWait),
                                               [this] { return table->Done; });
    held.unlock();
    if (done) {
        thread.join();
    } else {
        thread.detach();  // held up by the disk
    }
}

bool DiskReader::Serves(StoredKind kind) const { return !dirOf(table->Dirs, kind).empty(); }

std::optional<DiskRequest> DiskReader::Take() {
    const std::scoped_lock held(table->Lock);
    for (std::size_t i = 0; i < table->Entries.size(); ++i) {
        if (table->Entries[i].State == Phase::Free) {
            table->Entries[i].State = Phase::Held;
            return DiskRequest(table.get(), i);
        }
    }
    return std::nullopt;
}

int DiskReader::Answers() const { return table->Ready.Get(); }

void DiskReader::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(table->Ready.Get(), &count, sizeof count);
}

}  // namespace view
