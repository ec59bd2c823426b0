// The continuous recording's writer: a thread of its own that empties the
// ring the loop fills (record_feed.hpp), compresses the rows and writes
// them into the recording directory, so that the loop never touches the
// disk.
//
// A file is a sequence of gzip members (gzip_members.hpp), one closed every
// MemberSeconds, and is synced to the disk every SyncSeconds: after a crash
// every row is there but those of the last member not written; after a
// power cut, but those of the last SyncSeconds + MemberSeconds. A new file
// begins every UTC hour and when one reaches RecordFileLimit; the oldest are
// deleted to keep the directory under its cap (recording_files.hpp). At
// start the newest file's torn tail, if any, is cut off.
//
// When the disk is full or failing, what was being written is cut back to
// the last whole member, one line goes to standard error, and the rows that
// arrive meanwhile are lost (counted) until a write succeeds again, tried
// every RetrySeconds; another line then says so.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "view/server/record_feed.hpp"
#include "view/server/recording_files.hpp"
#include "view/server/row_ring.hpp"

namespace view {

inline constexpr double MemberSeconds = 0.5;
inline constexpr double SyncSeconds = 5;
inline constexpr double RetrySeconds = 1;
// Ten seconds of rows at the monitor's full rate (about 100 bytes a row at
// 1,000 groups a second): a disk may stall that long before rows are dropped.
inline constexpr std::size_t RingBytes = std::size_t{1} << 20;

struct RecordSettings {
    std::string Dir;
    std::uint64_t Cap = DefaultRecordCap;
    std::uint64_t FileLimit = RecordFileLimit;
};

class Recorder {
public:
    // Makes the directory if it is not there, repairs its newest file and
    // starts the thread.
    static std::expected<std::unique_ptr<Recorder>, std::string> Start(const RecordSettings& settings);

    // Writes what the ring holds, syncs and joins the thread.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    Recorder(Recorder&&) = delete;
    Recorder& operator=(Recorder&&) = delete;

    [[nodiscard]] RowRing& Ring() noexcept { return ring; }
    [[nodiscard]] const RecordFigures& Figures() const noexcept { return figures; }

    explicit Recorder(RecordSettings s);

private:
    struct Writer;
    void run(const std::stop_token& stop);

    RecordSettings settings;
    RowRing ring{RingBytes};
    RecordFigures figures;
    std::mutex sleepLock;
    std::condition_variable_any wake;
    std::jthread thread;  // the last member: stopped and joined first
};

}  // namespace view
