// Guarding standard input, output and error.
#pragma once

#include <expected>

namespace posix {

// Opens /dev/null onto any of descriptors 0, 1 and 2 that is closed, so that
// no file or socket the program opens later can take their place: a line
// written to "standard output" must never reach a device or a client. The
// error is the errno of the open that failed.
std::expected<void, int> OpenStandardDescriptors();

}  // namespace posix
