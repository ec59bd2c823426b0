// The stored files' reader against the real file system: its listings, the
// names it opens and the bytes it reads, its table of requests, and the
// eventfd its answers are told by.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "view/server/files/disk_reader.hpp"
#include "view/server/files/gzip_members.hpp"
#include "view/server/tests/emulated.hpp"
#include "view/server/tests/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using view::DiskAnswer;
using view::DiskReader;
using view::DiskRequest;
using view::StoredKind;

// The unnamed stream closes at the end of the statement, so the bytes are in the file before a
// reader lists or opens it.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A recordings' and an events' directory under a temporary one.
struct Stored {
    Stored() {
        fs::create_directory(Recordings);
        fs::create_directory(Events);
    }
    // Members are initialised in the order declared: Dir has to stand before the two paths built
    // from it, and all three are ready when the constructor's body creates the directories.
    TempDir Dir;
    fs::path Recordings = fs::path(Dir.Path) / "recordings";
    fs::path Events = fs::path(Dir.Path) / "events";

    // A failed start is recorded as a test failure and gives nullptr, so a caller asserts the
    // pointer before using it.
    [[nodiscard]] std::unique_ptr<DiskReader> Reader() const {
        auto r = DiskReader::Start({.Recordings = Recordings.string(), .Events = Events.string()});
        EXPECT_TRUE(r) << r.error();
        return r ? std::move(*r) : nullptr;
    }
};

// The answer to q's last question, once the eventfd has told it; nullptr
// when it does not come within 10 s.
const DiskAnswer* await(DiskReader& r, const DiskRequest& q) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The eventfd belongs to the reader, not to one request, so a wake-up alone does not prove
        // that q is answered. Each wait is cut at 100 ms and q is asked after it either way, which
        // also keeps the deadline in view.
        pollfd told{.fd = r.Answers(), .events = POLLIN, .revents = 0};
        if (::poll(&told, 1, 100) == 1) {
            r.Drain();
        }
        if (const DiskAnswer* a = q.Answer()) {
            return a;
        }
    }
    return nullptr;
}

// Listing the directory takes a descriptor of its own, which is counted too. It is there in each
// call, so compare two results with each other and don't read one as an exact number.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Whether pass() comes true within 10 s.
template <typename Pass>
bool eventually(Pass pass) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // pass() runs at least once and not again after it has returned true, so it may have side
    // effects, such as keeping an entry it took.
    while (!pass()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(DiskReader, ListsTheRegularFilesOfEachKindSortedByNameWithTheEventsPeaks) {
    if (Emulated()) {
        GTEST_SKIP() << "threads under qemu-user";
    }
    const Stored s;
    // The later name is written first, so a listing in order of creation would not match the
    // sorted one expected.
    writeFile(s.Recordings / "20240102T030405Z.csv.gz", std::string(100, 'r'));
    writeFile(s.Recordings / "20240102T020000Z.csv.gz", "12345");
    writeFile(s.Recordings / "notes.txt", "not a recording");
    // This directory and the link below carry well-formed recording names, so only their file type
    // can keep them out of the listing.
    fs::create_directory(s.Recordings / "20240103T000000Z.csv.gz");
    fs::create_symlink(s.Recordings / "notes.txt", s.Recordings / "20240104T000000Z.csv.gz");
    view::GzipMembers gz;
    std::string shock;
    // The comment given to the gzip member is where the listing's peak comes from: "peak=1.250" is
    // expected back as 1.25.
    gz.Append("time\n1\n", shock, "peak=1.250");
    writeFile(s.Events / "20240102T030405.678Z-shock.csv.gz", shock);
    // These 14 bytes hold no member to take a peak from; the file is still listed, with its size
    // and a peak of 0.
    writeFile(s.Events / "20240102T030000.000Z-stalled.csv.gz", "no gzip header");
    writeFile(s.Events / ".20240102T040000.000Z-shock.csv.gz.part", shock);  // still being written

    const auto r = s.Reader();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Serves(StoredKind::Recordings));
    EXPECT_TRUE(r->Serves(StoredKind::Events));
    struct Case {
        StoredKind Kind;
        std::vector<view::ListedFile> Expected;
    };
    const std::array<Case, 2> cases{{
        {StoredKind::Recordings,
         {{.Name = "20240102T020000Z.csv.gz", .Bytes = 5, .Peak = 0},
          {.Name = "20240102T030405Z.csv.gz", .Bytes = 100, .Peak = 0}}},
        {StoredKind::Events,
         {{.Name = "20240102T030000.000Z-stalled.csv.gz", .Bytes = 14, .Peak = 0},
          {.Name = "20240102T030405.678Z-shock.csv.gz", .Bytes = shock.size(), .Peak = 1.25}}},
    }};
    for (const Case& c : cases) {
        // The request lives for one turn of the loop, so its entry goes back before the next kind
        // is asked for.
        std::optional<DiskRequest> q = r->Take();
        ASSERT_TRUE(q);
        q->List(c.Kind);
        const DiskAnswer* a = await(*r, *q);
        ASSERT_NE(a, nullptr);
        // Fatal on purpose: the loop below indexes the answer by the expected count.
        ASSERT_EQ(a->Files.size(), c.Expected.size());
        for (std::size_t i = 0; i < c.Expected.size(); ++i) {
            EXPECT_EQ(a->Files[i].Name, c.Expected[i].Name);
            EXPECT_EQ(a->Files[i].Bytes, c.Expected[i].Bytes);
            EXPECT_DOUBLE_EQ(a->Files[i].Peak, c.Expected[i].Peak);
        }
    }

    // A directory that is off serves nothing.
    auto recordingsOnly = DiskReader::Start({.Recordings = s.Recordings.string(), .Events = {}});
    ASSERT_TRUE(recordingsOnly);
    EXPECT_FALSE((*recordingsOnly)->Serves(StoredKind::Events));
}

TEST(DiskReader, OpensOnlyANameItsDirectoryListsAndReadsFromAnyOffset) {
    if (Emulated()) {
        GTEST_SKIP() << "threads under qemu-user";
    }
    const Stored s;
    const std::string recording = "20240102T030405Z.csv.gz";
    const std::string event = "20240102T030405.678Z-shock.csv.gz";
    std::string bytes;
    for (int i = 0; i < 70000; ++i) {
        // The pattern repeats every 251 bytes, and 65536 leaves 25 when divided by 251. A read
        // that ignored its offset would thus return other bytes than the ones expected there.
        bytes += static_cast<char>(i * 7919 % 251);
    }
    writeFile(s.Recordings / recording, bytes);
    writeFile(s.Events / event, "event");
    writeFile(s.Events / "notes.txt", "not an event");
    // The link has a valid event name and leads to a file that exists, so a refusal can only come
    // from its being a link.
    fs::create_symlink(s.Recordings / recording, s.Events / "20240101T000000.000Z-shock.csv.gz");

    const auto r = s.Reader();
    ASSERT_TRUE(r);
    struct Case {
        std::string Name;
        StoredKind Kind;
        bool Found;
        std::uint64_t Size;
    };
    const std::array<Case, 7> cases{{
        {recording, StoredKind::Recordings, true, bytes.size()},
        {event, StoredKind::Events, true, 5},
        {recording, StoredKind::Events, false, 0},                     // another kind's name
        {"notes.txt", StoredKind::Events, false, 0},                   // there, but not an event's name
        {"../recordings/" + recording, StoredKind::Events, false, 0},  // outside the directory
        {"20240101T000000.000Z-shock.csv.gz", StoredKind::Events, false, 0},  // a link
        {"20240102T030406Z.csv.gz", StoredKind::Recordings, false, 0},        // not there
    }};
    for (const Case& c : cases) {
        std::optional<DiskRequest> q = r->Take();
        ASSERT_TRUE(q);
        q->Open(c.Kind, c.Name);
        const DiskAnswer* a = await(*r, *q);
        ASSERT_NE(a, nullptr) << c.Name;
        EXPECT_EQ(a->Found, c.Found) << c.Name;
        EXPECT_EQ(a->Size, c.Size) << c.Name;
    }

    std::optional<DiskRequest> q = r->Take();
    ASSERT_TRUE(q);
    q->Open(StoredKind::Recordings, recording);
    // The open has to be answered before the file is removed, or the name could be gone when the
    // thread looks for it. After that the descriptor keeps the data alive.
    ASSERT_NE(await(*r, *q), nullptr);
    // Deleted once open, it still reads whole.
    fs::remove(s.Recordings / recording);
    struct Read {
        std::uint64_t At;
        std::size_t Length;
        std::string Expected;
    };
    // Of the 70000 bytes, the second read finds 4464 left and returns just those; a read starting
    // at the size itself returns none and is still answered.
    const std::array<Read, 4> reads{{
        {0, 65536, bytes.substr(0, 65536)},
        {65536, 65536, bytes.substr(65536)},  // the end: less than asked
        {10, 10, bytes.substr(10, 10)},
        {bytes.size(), 10, ""},  // past the end
    }};
    for (const Read& read : reads) {
        q->Read(read.At, read.Length);
        const DiskAnswer* a = await(*r, *q);
        ASSERT_NE(a, nullptr) << read.At;
        EXPECT_EQ(a->Bytes, read.Expected) << read.At;
        // Taken into what a reply holds already, or into nothing.
        for (const std::string before : {"head", ""}) {
            std::string out = before;
            q->TakeBytes(out);
            EXPECT_EQ(out, before + read.Expected) << read.At;
            // The first round has taken the bytes out of the answer, so the same read is asked
            // again for the round that starts from an empty string. That round is the last and
            // needs no other.
            if (!before.empty()) {
                q->Read(read.At, read.Length);
                ASSERT_NE(await(*r, *q), nullptr) << read.At;
            }
        }
    }
}

TEST(DiskReader, HoldsAtMostItsEntriesAndFreesOneWithItsFileWhenItsRequestGoes) {
    if (Emulated()) {
        GTEST_SKIP() << "threads under qemu-user";
    }
    const Stored s;
    const std::string recording = "20240102T030405Z.csv.gz";
    writeFile(s.Recordings / recording, "recorded");
    const auto r = s.Reader();
    ASSERT_TRUE(r);
    // Counted once the reader runs, so the descriptors it holds for itself are part of the base
    // and only stored files opened later change the count.
    const std::size_t before = openDescriptors();

    // Declared after the reader, so these requests are destroyed before it.
    std::vector<DiskRequest> held;
    for (std::size_t i = 0; i < view::DiskEntries; ++i) {
        std::optional<DiskRequest> q = r->Take();
        if (!q) {
            FAIL() << "no entry " << i;
        }
        held.push_back(std::move(*q));
    }
    // With all entries held, Take() returns empty at once and does not wait for one.
    EXPECT_FALSE(r->Take().has_value());
    // One with its file open, one with a question under way or still
    // waiting, one that asked nothing: each gives its entry back, the file
    // closed on the thread.
    held[0].Open(StoredKind::Recordings, recording);
    ASSERT_NE(await(*r, held[0]), nullptr);
    EXPECT_EQ(openDescriptors(), before + 1);
    // Not awaited, so the request may go before, while or after the thread opens the file. The
    // entry has to come back in each case.
    held[1].Open(StoredKind::Recordings, recording);
    // With more than three held, erase move-assigns the later requests over the first ones and
    // destroys the emptied tail. Move assignment therefore has to give up the entry it overwrites,
    // and a moved-from request must give up nothing.
    held.erase(held.begin(), held.begin() + 3);
    std::vector<DiskRequest> again;
    // An entry in use by the thread comes back only when the thread is done with it, hence the
    // retries. Each one taken is kept, so reaching 3 means three separate entries and not one
    // taken three times.
    EXPECT_TRUE(eventually([&] {
        if (std::optional<DiskRequest> q = r->Take()) {
            again.push_back(std::move(*q));
        }
        return again.size() == 3;
    }));
    EXPECT_FALSE(r->Take().has_value());
    // Waited for on its own, and equal to the base: neither the file opened above nor one opened
    // for the request that was not awaited may stay open.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }));

    // A request's entry is its own: moved, it goes once.
    DiskRequest moved = std::move(again.back());
    // Destroys the request just moved from; the table has to stay full, as the entry now belongs
    // to the other one.
    again.pop_back();
    EXPECT_FALSE(r->Take().has_value());
    // Assigning an empty request lets the entry go. It had asked nothing, so the next Take() is
    // expected to succeed without a wait.
    moved = DiskRequest();
    EXPECT_TRUE(r->Take().has_value());
}

}  // namespace
