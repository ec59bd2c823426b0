// The recordings' files: their names (the UTC time of their first row),
// when a new one begins, and which to delete to keep the directory under
// its cap; and the listing of a directory's recordings (or events) that
// the recorder (recorder.hpp) and the downloads go by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/server/analyses/event_kind.hpp"

namespace view {

inline constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t RecordFileLimit = 64 * MiB;  // a new file once one reaches it
inline constexpr std::uint64_t DefaultRecordCap = 2048 * MiB;
inline constexpr std::int64_t RecordFileSpan = 3600;  // s: a new file every UTC hour

// "YYYYMMDDTHHMMSSZ.csv.gz" for Unix time start.
std::string RecordingName(std::int64_t start);

// The Unix time a recording's name stands for; nullopt when name is not
// the name of a recording.
std::optional<std::int64_t> RecordingStart(std::string_view name);

// An event's file: "YYYYMMDDTHHMMSS.mmmZ-KIND.csv.gz" for Unix time at.
std::string EventFileName(double at, EventKind kind);

struct EventName {
    double Time = 0;  // Unix seconds, to the millisecond
    EventKind Kind = EventKind::Shock;
};
// What an event's file name says; nullopt when name is not one.
std::optional<EventName> ParseEventName(std::string_view name);
inline bool IsEventFile(std::string_view name) { return ParseEventName(name).has_value(); }

// An event's entry in /events.json and the live stream's "stored" message.
std::string EventJson(const std::string& name, double peak, std::uint64_t bytes);

// Whether a row of Unix time row goes to a new file rather than the one begun
// at start that holds bytes: a new UTC hour, or the file is full.
bool NeedsNewFile(std::int64_t start, std::int64_t row, std::uint64_t bytes,
                  std::uint64_t limit = RecordFileLimit);

struct StoredFile {
    std::string Name;
    std::uint64_t Bytes = 0;
};

// The regular files in dir whose names accept takes, sorted by name.
std::vector<StoredFile> ListFiles(const std::string& dir, bool (*accept)(std::string_view name));

// Whether name is a recording's.
inline bool IsRecording(std::string_view name) { return RecordingStart(name).has_value(); }

// The files to delete, oldest first, so that those kept total at most cap;
// files is sorted oldest first and its last one (the file being written) is
// never deleted.
std::vector<std::string> OverCap(const std::vector<StoredFile>& files, std::uint64_t cap);

}  // namespace view
