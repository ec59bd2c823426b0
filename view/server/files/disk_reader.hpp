// The stored files read on a thread of their own, so that the loop never
// touches the disk they are on: the listings of the recordings' and the
// events' directories, and the bytes of the files downloaded. A disk that
// hangs (an SD card dying, an NFS server gone) then holds up the listings
// and downloads that wait on it, and nothing else.
//
// The loop asks through a fixed table of DiskEntries entries. A reply that
// needs the disk takes one (a DiskRequest, the entry's one owner), asks it
// one question at a time and finds the answer in the entry's own buffers
// once the thread has put it there; the thread then says so through an
// eventfd that the loop watches. The oldest question is answered first, so
// that downloads go on a chunk each in turn. A file a request opened stays
// open on the thread until the request goes, and is closed there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace view {

// Where the stored files are, for their listings and downloads: the
// recordings' directory and the events', each empty when off.
struct StoredDirs {
    std::string Recordings;
    std::string Events;
};

enum class StoredKind : std::uint8_t { Recordings, Events };

// Requests outstanding at a time: one for each reply that waits on the disk
// (long replies, so LongSlots of them at most but for HEAD requests), and a
// few for the files still to be closed after their replies ended. When all
// are taken, a listing or a download is refused.
inline constexpr std::size_t DiskEntries = 40;

// How long the reader's end waits for a question the disk holds up; after
// that the thread is left to the process's exit.
inline constexpr double DiskStopWait = 2;  // s

struct ListedFile {
    std::string Name;
    std::uint64_t Bytes = 0;
    double Peak = 0;  // an event's, from its file's gzip header ("peak=G"); 0 when it has none
};

// What the thread found for the last question.
struct DiskAnswer {
    std::vector<ListedFile> Files;  // a listing: the directory's files of its kind, sorted by name
    bool Found = false;             // an open: the directory lists the name, and the file opened
    std::uint64_t Size = 0;         // an open: the file's length
    std::string Bytes;              // a read: what came, empty at the file's end or on an error
};

struct DiskTable;  // the entries, shared with the thread (disk_reader.cpp)

// One reply's entry. Given back when destroyed: a question still under way
// is let finish, and the file it opened is closed on the thread. It must not
// outlive its reader.
class DiskRequest {
public:
    DiskRequest() = default;
    DiskRequest(DiskRequest&& other) noexcept;
    DiskRequest& operator=(DiskRequest&& other) noexcept;
    DiskRequest(const DiskRequest&) = delete;
    DiskRequest& operator=(const DiskRequest&) = delete;
    ~DiskRequest();

    // The questions, each asked once the last one is answered (or before
    // the first). The files of kind in its directory, their names being of
    // that kind (recording_files.hpp):
    void List(StoredKind kind);
    // The file of that name, if the directory lists it; the file opened
    // before, if any, is closed.
    void Open(StoredKind kind, std::string name);
    // Up to length bytes of the file opened, from offset at.
    void Read(std::uint64_t at, std::size_t length);

    // The answer to the last question, once it has come: nullptr before.
    [[nodiscard]] const DiskAnswer* Answer() const;
    // Appends the bytes a read answered to out; into an empty out, by
    // exchanging their buffers rather than copying. Once answered only.
    void TakeBytes(std::string& out);

    [[nodiscard]] explicit operator bool() const noexcept { return table != nullptr; }

private:
    friend class DiskReader;
    DiskRequest(DiskTable* t, std::size_t i) noexcept : table(t), index(i) {}
    void release() noexcept;

    DiskTable* table = nullptr;
    std::size_t index = 0;
};

class DiskReader {
public:
    // Starts the thread that reads dirs.
    static std::expected<std::unique_ptr<DiskReader>, std::string> Start(const StoredDirs& dirs);

    // Stops the thread, waiting at most DiskStopWait for the question under
    // way. Every DiskRequest is gone before.
    ~DiskReader();
    DiskReader(const DiskReader&) = delete;
    DiskReader& operator=(const DiskReader&) = delete;
    DiskReader(DiskReader&&) = delete;
    DiskReader& operator=(DiskReader&&) = delete;

    // Whether kind's directory is on.
    [[nodiscard]] bool Serves(StoredKind kind) const;

    // A free entry; nullopt when all are taken (the disk is far behind).
    std::optional<DiskRequest> Take();

    // The eventfd that is readable once answers have come since the last
    // Drain, which reads it.
    [[nodiscard]] int Answers() const;
    void Drain();

    explicit DiskReader(std::shared_ptr<DiskTable> t);

private:
    std::shared_ptr<DiskTable> table;
    std::thread thread;
};

}  // namespace view
