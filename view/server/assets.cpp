#include "view/server/assets.hpp"

#include <array>

// Laid out by assets.S: each file's first byte and the byte after its last.
extern "C" {
extern const char ViewIndexHtml[];
extern const char ViewIndexHtmlEnd[];
extern const char ViewAppJs[];
extern const char ViewAppJsEnd[];
extern const char ViewAppCss[];
extern const char ViewAppCssEnd[];
}

namespace view {

namespace {

std::string_view between(const char* first, const char* end) {
    return {first, static_cast<std::size_t>(end - first)};
}

}  // namespace

std::span<const Asset> Assets() {
    static const std::array<Asset, 3> all{{
        {"/", "text/html; charset=utf-8", between(ViewIndexHtml, ViewIndexHtmlEnd)},
        {"/app.js", "text/javascript; charset=utf-8", between(ViewAppJs, ViewAppJsEnd)},
        {"/app.css", "text/css; charset=utf-8", between(ViewAppCss, ViewAppCssEnd)},
    }};
    return all;
}

}  // namespace view
