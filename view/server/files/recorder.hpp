// The continuous recording's writer: a thread of its own that empties the
// ring the loop fills (record_feed.hpp), turns its records into rows,
// compresses them and writes them into the recording directory, so that
// the loop never touches the disk.
//
// The thread wakes when a member is due (twice a second, only while
// recording) or an event's file is handed to it. A file is a sequence of
// gzip members (gzip_members.hpp), one closed every MemberSeconds, and is
// synced to the disk every SyncSeconds when something was written since the
// last sync: after a crash every row is there but those of the last member
// not written; after a power cut, but those of the last SyncSeconds +
// MemberSeconds. A new file
// begins every UTC hour and when one reaches RecordFileLimit; the oldest are
// deleted to keep the directory under its cap (recording_files.hpp). At
// start the newest file's torn tail, if any, is cut off.
//
// When the disk is full or failing, what was being written is cut back to
// the last whole member, one line goes to standard error, and the rows that
// arrive meanwhile are lost (counted) until a write succeeds again, tried
// every RetrySeconds; another line then says so.
//
// The same thread writes the events' files (event_capture.hpp) the loop
// hands it: each compressed whole, written under a hidden name, synced and
// renamed, so that an event's file is there complete or not at all; the
// oldest are deleted beyond EventsKept files or EventsCap bytes. The peak
// goes into the gzip header's comment, "peak=G", where /events.json reads it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "view/server/analyses/event_capture.hpp"
#include "view/server/files/record_feed.hpp"
#include "view/server/files/recording_files.hpp"
#include "view/server/files/row_ring.hpp"

namespace view {

inline constexpr double MemberSeconds = 0.5;
inline constexpr double SyncSeconds = 5;
inline constexpr double RetrySeconds = 1;
// About 5 s of rows at the monitor's full rate (a record of some 105 bytes,
// its head and the texts, at 1,000 groups a second): a disk may stall that
// long before rows are dropped.
inline constexpr std::size_t RingBytes = std::size_t{512} << 10;

inline constexpr std::size_t EventsKept = 1000;
inline constexpr std::uint64_t EventsCap = 256 * MiB;

struct RecordSettings {
    std::string Dir = {};        // the recordings', empty for none
    std::string EventsDir = {};  // the events', empty for none
    std::uint64_t Cap = DefaultRecordCap;
    std::uint64_t FileLimit = RecordFileLimit;
    // How often a member is closed and the file synced (s); shorter only in
    // tests.
    double MemberEvery = MemberSeconds;
    double SyncEvery = SyncSeconds;
};

class Recorder {
public:
    // Makes the directories that are not there, repairs the newest
    // recording and starts the thread.
    static std::expected<std::unique_ptr<Recorder>, std::string> Start(const RecordSettings& settings);

    // Writes what the ring holds, syncs and joins the thread.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    Recorder(Recorder&&) = delete;
    Recorder& operator=(Recorder&&) = delete;

    [[nodiscard]] RowRing& Ring() noexcept { return ring; }
    [[nodiscard]] const RecordFigures& Figures() const noexcept { return figures; }

    // An event's file to write (event_capture.hpp).
    void Store(EventFile e);

    // Appends the JSON (recording_files.hpp EventJson) of the events' files
    // written since the last call.
    void TakeStored(std::vector<std::string>& into);

    explicit Recorder(RecordSettings s);

private:
    struct Writer;
    void run(const std::stop_token& stop);

    RowRing ring{RingBytes};
    RecordSettings settings;
    RecordFigures figures;
    std::mutex lock;  // guards jobs and stored
    std::condition_variable_any wake;
    std::vector<EventFile> jobs;
    std::vector<std::string> stored;
    std::jthread thread;  // the last member: stopped and joined first
};

}  // namespace view
