// Stopping the program on a start-up failure.
#pragma once

#include <string_view>

// Writes "panic: <text>" and a line feed to standard error, then the call
// chain that led here, one function a line, and exits with status 2.
[[noreturn]] void Panic(std::string_view text);
