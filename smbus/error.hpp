// An error reported by the SMBus layer: the kernel's errno and, for a failed
// open of the device file, the adapter whose file it was.
#pragma once

#include <string>

namespace smbus {

struct Error {
    int Code = 0;  // errno as the kernel reported it
    int Bus = -1;  // adapter number when opening /dev/i2c-N failed, -1 otherwise

    friend bool operator==(const Error&, const Error&) = default;
};

// The error's text: "open /dev/i2c-1: permission denied" for a failed open,
// the description alone ("device or resource busy") for anything else.
std::string Text(const Error& err);

}  // namespace smbus
