/*
 * Gets the machine's name from the system, and a form of it that can go into a file name.
 */
#include "view/server/http/hostname.hpp"

#include <unistd.h>

#include <array>
#include <cstring>

namespace view {

std::string SafeHostName(std::string_view name) {
    // Cut to 64 bytes; the loop then replaces byte by byte, so the length stays.
    std::string out(name.substr(0, 64));
    for (char& ch : out) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '-' || ch == '.' || ch == '_';
        if (!ok) {
            ch = '-';
        }
    }
    return out;
}

std::string MachineName() {
    std::array<char, 256> buf{};
    // The last byte stays zero, as a name that is cut short may come without its terminator.
    if (gethostname(buf.data(), buf.size() - 1) != 0) {
        return {};
    }
    return {buf.data(), strnlen(buf.data(), buf.size())};
}

std::string SafeMachineName() {
    const std::string name = MachineName();
    return name.empty() ? "mpu6050" : SafeHostName(name);
}

}  // namespace view
