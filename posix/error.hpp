// The system's description of an error number, as the program prints it.
#pragma once

#include <string>

namespace posix {

// strerror's text with its first letter in lower case: "no such file or
// directory", "remote I/O error"; "unknown error N" for a number the C
// library does not know.
std::string Describe(int code);

}  // namespace posix
