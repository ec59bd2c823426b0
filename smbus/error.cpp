#include "smbus/error.hpp"

#include <cctype>
#include <cstring>

namespace smbus {

std::string Describe(int code) {
    const char* desc = strerrordesc_np(code);
    std::string text = desc != nullptr ? desc : "unknown error " + std::to_string(code);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string Text(const Error& err) {
    std::string text;
    if (err.Bus >= 0) {
        text = "open /dev/i2c-" + std::to_string(err.Bus) + ": ";
    }
    return text + Describe(err.Code);
}

}  // namespace smbus
