// The view's own small files (what it learned, a calibration): written whole
// under a temporary name in the same directory and renamed over the last,
// so that the file is there complete or not at all; read whole, up to a
// size no file of ours reaches.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace view {

enum class Sync { Now, Later };

// Sync::Now also syncs the file and its directory, so that the new text
// survives a power cut; Sync::Later leaves that to the file system (a file
// replaced by a rename is written out before the rename on ext4), for a
// caller that must not wait on the disk. The error is the system's reason.
std::expected<void, std::string> ReplaceFile(const std::string& path, std::string_view text, Sync sync);

// The file's text; none when there is no such file. A file larger than
// maxBytes is an error that says it is larger than a `what`.
std::expected<std::optional<std::string>, std::string> ReadSmallFile(const std::string& path,
                                                                     std::size_t maxBytes,
                                                                     std::string_view what);

}  // namespace view
