// The recording's writer against the real file system: gzip members and
// the repair of a torn file, and the writer's thread end to end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "view/server/files/gzip_members.hpp"
#include "view/server/files/recorder.hpp"
#include "view/server/tests/emulated.hpp"
#include "view/server/tests/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What zlib's gzip reader (which, like gzip and Python, reads member after
// member) makes of the file; nullopt when it finds an error.
std::optional<std::string> gunzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    std::array<char, 4096> buf{};
    int n = 0;
    while ((n = gzread(f, buf.data(), buf.size())) > 0) {
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    int err = Z_OK;
    gzerror(f, &err);
    gzclose(f);
    if (n < 0 || err != Z_OK) {
        return std::nullopt;
    }
    return out;
}

TEST(GzipMembers, ATornFileIsCutBackToItsLastWholeMember) {
    const TempDir dir;
    view::GzipMembers gz;
    std::string file;
    std::vector<std::size_t> ends;
    std::string text;
    for (int m = 0; m < 4; ++m) {
        std::string rows;
        for (int r = 0; r < 200; ++r) {
            rows += std::to_string(m) + "," + std::to_string(r * 7919 % 1000) + "\n";
        }
        gz.Append(rows, file);
        ends.push_back(file.size());
        text += rows;
    }
    const std::string path = dir.Path + "/f.csv.gz";
    writeFile(path, file);
    EXPECT_EQ(gunzip(path), text);
    EXPECT_EQ(view::RepairTail(path), 0U);  // whole: untouched
    EXPECT_EQ(readFile(path), file);

    // Cut inside the third member, and after its header's first byte.
    for (const std::size_t cut : {ends[1] + 20, ends[2] - 1, ends[1] + 1}) {
        writeFile(path, file.substr(0, cut));
        EXPECT_EQ(view::RepairTail(path), cut - ends[1]);
        EXPECT_EQ(fs::file_size(path), ends[1]);
        EXPECT_EQ(gunzip(path), text.substr(0, 2 * text.size() / 4)) << cut;
    }
    // Garbage after whole members (a block the file system allocated but
    // never wrote: zeros) is cut off too.
    writeFile(path, file + std::string(4096, '\0'));
    EXPECT_EQ(view::RepairTail(path), 4096U);
    EXPECT_EQ(gunzip(path), text);
    // Nothing whole: the file goes.
    writeFile(path, file.substr(0, ends[0] - 3));
    EXPECT_EQ(view::RepairTail(path), ends[0] - 3);
    EXPECT_FALSE(fs::exists(path));
}

TEST(GzipMembers, TheCommentInAMembersHeaderReadsBack) {
    view::GzipMembers gz;
    std::string file;
    gz.Append("time\n1\n", file, "peak=1.250");
    EXPECT_EQ(view::GzipComment(file), "peak=1.250");
    std::string plain;
    gz.Append("time\n1\n", plain);
    EXPECT_EQ(view::GzipComment(plain), "");
    EXPECT_EQ(view::GzipComment(file.substr(0, 14)), "");  // cut inside the comment
    EXPECT_EQ(view::GzipComment("not gzip at all"), "");
}

// A row at t of tick (the same values each time), as the writer writes it,
// and the record the loop hands over for it.
std::string rowAt(std::int64_t t, int tick) {
    return std::to_string(t) + ".000," + std::to_string(tick) + ",25.00,0,0,1,0,0,0,0,0,0,0.00,0.00,0.00\n";
}

std::string recordAt(std::int64_t t, int tick) {
    view::Group g{.Tick = static_cast<std::uint64_t>(tick)};
    g.Joined = "25.00,0,0,1,0,0,0,0,0,0";
    std::array<char, view::MaxRecordBytes> out{};
    return {out.data(), view::EncodeRow(out, g, static_cast<double>(t), {.W = 1})};
}

TEST(Recorder, EveryRowPushedIsInTheFilesOfItsHourWithTheHeaderAndTheCapHolds) {
    if (Emulated()) {
        GTEST_SKIP() << "threads under qemu-user";
    }
    const TempDir dir;
    const std::int64_t hour = 1766026800;
    std::string before;
    std::string after;
    {
        auto r = view::Recorder::Start({.Dir = dir.Path});
        ASSERT_TRUE(r) << r.error();
        // 03:59:00 to 04:04:20 at 25 rows a second: more than the ring
        // holds, so that records are cut in two by its end.
        for (int i = 0; i < 8000; ++i) {
            const std::int64_t t = hour + 3540 + i / 25;
            const std::string record = recordAt(t, i + 1);
            while (!(*r)->Ring().Push(record)) {
                ::usleep(1000);
            }
            (t < hour + 3600 ? before : after) += rowAt(t, i + 1);
        }
    }  // stopped: everything written
    const std::string header(view::RecordingHeader);
    EXPECT_EQ(gunzip(dir.Path + "/20251218T035900Z.csv.gz"), header + before);
    EXPECT_EQ(gunzip(dir.Path + "/20251218T040000Z.csv.gz"), header + after);

    // Restarted with a torn member at the end of the newest file (the view
    // was killed while writing it): the member is cut off.
    const std::string newest = dir.Path + "/20251218T040000Z.csv.gz";
    std::string torn;
    view::GzipMembers().Append(rowAt(hour + 3650, 5000), torn);
    std::ofstream(newest, std::ios::binary | std::ios::app) << torn.substr(0, torn.size() - 3);
    ASSERT_TRUE(view::Recorder::Start({.Dir = dir.Path}));
    EXPECT_EQ(gunzip(newest), header + after);

    // Under a cap smaller than a file: the older files go, the one being
    // written stays.
    {
        auto r = view::Recorder::Start({.Dir = dir.Path, .Cap = 1});
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE((*r)->Ring().Push(recordAt(hour + 3700, 9999)));
    }
    EXPECT_FALSE(fs::exists(dir.Path + "/20251218T035900Z.csv.gz"));
    EXPECT_FALSE(fs::exists(newest));
    EXPECT_EQ(gunzip(dir.Path + "/20251218T040140Z.csv.gz"), header + rowAt(hour + 3700, 9999));
}

// Waits up to 5 s for done(); whether it came.
template <class Done>
bool waitFor(Done done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) {
            return true;
        }
        ::usleep(1000);
    }
    return done();
}

TEST(Recorder, TheFileIsSyncedOnlyWhenSomethingWasWrittenSinceTheLastSync) {
    if (Emulated()) {
        GTEST_SKIP() << "threads under qemu-user";
    }
    const TempDir dir;
    const std::int64_t t = 1766026800;
    auto r = view::Recorder::Start({.Dir = dir.Path, .MemberEvery = 0.02, .SyncEvery = 0.05});
    ASSERT_TRUE(r) << r.error();
    const view::RecordFigures& f = (*r)->Figures();
    const auto syncs = [&f] { return f.Syncs.load(); };
    ::usleep(300'000);  // six sync periods, with nothing written
    EXPECT_EQ(syncs(), 0U);

    ASSERT_TRUE((*r)->Ring().Push(recordAt(t, 1)));
    ASSERT_TRUE(waitFor([&] { return syncs() >= 1; }));
    EXPECT_EQ(f.Rows.load(), 1U);
    ::usleep(300'000);  // idle again: the member written is synced once
    EXPECT_EQ(syncs(), 1U);

    // Rows written in the next members: synced again, the rows read back.
    ASSERT_TRUE((*r)->Ring().Push(recordAt(t, 2) + recordAt(t + 1, 3)));
    ASSERT_TRUE(waitFor([&] { return syncs() >= 2; }));
    ::usleep(300'000);
    EXPECT_EQ(syncs(), 2U);
    EXPECT_EQ(f.Rows.load(), 3U);
    r->reset();
    EXPECT_EQ(gunzip(dir.Path + "/20251218T030000Z.csv.gz"),
              std::string(view::RecordingHeader) + rowAt(t, 1) + rowAt(t, 2) + rowAt(t + 1, 3));
}

TEST(Recorder, EventsAreWrittenWholeWithTheirPeakAndTheOldestGoBeyondTheCount) {
    if (Emulated()) {
        GTEST_SKIP() << "threads under qemu-user";
    }
    const TempDir dir;
    const std::string events = dir.Path + "/events";
    fs::create_directory(events);
    writeFile(events + "/.20251218T030000.000Z-shock.csv.gz.part", "torn");  // left by a crash
    for (std::size_t i = 0; i < view::EventsKept; ++i) {                     // a full directory of old events
        writeFile(
            events + "/" + view::EventFileName(1766020000.0 + static_cast<double>(i), view::EventKind::Ended),
            "x");
    }
    const std::string name = view::EventFileName(1766027112.345, view::EventKind::Shock);
    const std::string text = std::string(view::EventHeader) + "1766027112.345,1,25.00,0,0,1,0,0,0,0,0,0\n";
    std::vector<std::string> stored;
    {
        auto r = view::Recorder::Start({.EventsDir = events});
        ASSERT_TRUE(r) << r.error();
        (*r)->Store({.Name = name, .Text = text, .Peak = 1.25});
        for (int i = 0; i < 5000 && stored.empty(); ++i) {
            (*r)->TakeStored(stored);
            ::usleep(1000);
        }
    }
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0], view::EventJson(name, 1.25, fs::file_size(events + "/" + name)));
    EXPECT_EQ(gunzip(events + "/" + name), text);
    EXPECT_EQ(view::GzipComment(readFile(events + "/" + name)), "peak=1.250");
    EXPECT_FALSE(fs::exists(events + "/.20251218T030000.000Z-shock.csv.gz.part"));
    EXPECT_FALSE(fs::exists(events + "/" + view::EventFileName(1766020000.0, view::EventKind::Ended)));
    EXPECT_EQ(std::distance(fs::directory_iterator(events), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(view::EventsKept));
}

TEST(Recorder, AnUnwritableDirectoryIsAnError) {
    const TempDir dir;
    writeFile(dir.Path + "/file", "x");
    const auto r = view::Recorder::Start({.Dir = dir.Path + "/file/sub"});
    EXPECT_FALSE(r);
}

}  // namespace
