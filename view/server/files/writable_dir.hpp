// The directories the view writes into (--record, --events), checked before
// it serves anything, so that a mistake in them is an error at start rather
// than a recording that silently pauses or an event that is lost later.
#pragma once

#include <expected>
#include <string>

namespace view {

// Makes dir if it is missing (one level, as the recorder does), then proves
// that files can be made in it by creating and removing a hidden one. The
// error is the reason, as the system words it: "no such file or directory",
// "not a directory", "permission denied", "read-only file system".
std::expected<void, std::string> PrepareWritableDir(const std::string& dir);

}  // namespace view
