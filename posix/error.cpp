/*
 * Turns an errno value into the C library's description with a lower-case first letter, or a
 * numbered text for unknown codes.
 */
#include "posix/error.hpp"

#include <cctype>
#include <cstring>

namespace posix {

std::string Describe(int code) {
    const char* desc = strerrordesc_np(code);
    std::string text = desc != nullptr ? desc : "unknown error " + std::to_string(code);
    if (!text.empty()) {
        // tolower is undefined for negative values other than EOF, hence the unsigned char cast.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace posix
