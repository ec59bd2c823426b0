#include "view/server/handlers/assets.hpp"

#include <array>

// Laid out by assets.S: each file's first byte and the byte after its last.
// NOLINTNEXTLINE(bugprone-macro-parentheses): symbol is the name declared
#define VIEW_PAGE_FILE(symbol, path, type, file) extern const char symbol[], symbol##End[];
extern "C" {
#include "page_files.inc"
}
#undef VIEW_PAGE_FILE

namespace view {

namespace {

std::string_view between(const char* first, const char* end) {
    return {first, static_cast<std::size_t>(end - first)};
}

}  // namespace

std::span<const Asset> Assets() {
#define VIEW_PAGE_FILE(symbol, path, type, file) Asset{path, type, between(symbol, symbol##End)},
    static const std::array all{
#include "page_files.inc"
    };
#undef VIEW_PAGE_FILE
    return all;
}

}  // namespace view
