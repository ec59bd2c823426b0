// The name of the machine the view runs on, for the page to name what it
// saves (pictures of the plots) after the board.
#pragma once

#include <string>
#include <string_view>

namespace view {

// name with only the characters a host name and a file name share
// (letters, digits, '-', '.', '_'); anything else becomes '-'. Empty stays empty.
[[nodiscard]] std::string SafeHostName(std::string_view name);

// This machine's host name, made safe; "mpu6050" when it has none.
[[nodiscard]] std::string HostName();

}  // namespace view
