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
extern const char ViewPlotsJs[];
extern const char ViewPlotsJsEnd[];
extern const char ViewBoardJs[];
extern const char ViewBoardJsEnd[];
}

namespace view {

namespace {

std::string_view between(const char* first, const char* end) {
    return {first, static_cast<std::size_t>(end - first)};
}

}  // namespace

std::span<const Asset> Assets() {
    static constexpr std::string_view script = "text/javascript; charset=utf-8";
    // The page: the first script shows the values, then loads the plots and the board.
    static const std::array<Asset, 5> all{{
        {"/", "text/html; charset=utf-8", between(ViewIndexHtml, ViewIndexHtmlEnd)},
        {"/app.js", script, between(ViewAppJs, ViewAppJsEnd)},
        {"/app.css", "text/css; charset=utf-8", between(ViewAppCss, ViewAppCssEnd)},
        {"/plots-panel.js", script, between(ViewPlotsJs, ViewPlotsJsEnd)},
        {"/board-panel.js", script, between(ViewBoardJs, ViewBoardJsEnd)},
    }};
    return all;
}

}  // namespace view
