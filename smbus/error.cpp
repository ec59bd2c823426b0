/*
 * Puts the device path before the errno's description when Bus is set, adapter 0 included.
 */
#include "smbus/error.hpp"

#include "posix/error.hpp"

namespace smbus {

std::string Text(const Error& err) {
    std::string text;
    if (err.Bus >= 0) {
        text = "open /dev/i2c-" + std::to_string(err.Bus) + ": ";
    }
    return text + posix::Describe(err.Code);
}

}  // namespace smbus
