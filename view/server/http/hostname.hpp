// The name of the machine the view runs on: one of the names it answers to,
// and what the page names what it saves (pictures of the plots) after.
#pragma once

#include <string>
#include <string_view>

namespace view {

// name with only the characters a host name and a file name share
// (letters, digits, '-', '.', '_'); anything else becomes '-'. Empty stays empty.
[[nodiscard]] std::string SafeHostName(std::string_view name);

// This machine's host name as the system gives it; empty when it has none.
[[nodiscard]] std::string MachineName();

// This machine's host name, made safe; "mpu6050" when it has none.
[[nodiscard]] std::string SafeMachineName();

}  // namespace view
