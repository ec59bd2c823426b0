// The page's files, embedded in the program gzip-compressed at build time.
#pragma once

#include <span>
#include <string_view>

namespace view {

struct Asset {
    std::string_view Path;
    std::string_view ContentType;
    std::string_view Gzip;  // the file's bytes, gzip-compressed
};

std::span<const Asset> Assets();

}  // namespace view
