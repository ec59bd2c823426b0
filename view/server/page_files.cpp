// The page's files (assets.hpp), gzip-compressed as they are embedded.
#include "view/server/assets.hpp"
#include "view/server/routes.hpp"

namespace view {

// Leaves the reply untouched when no asset has the requested path.
void ServePage(Reply& r, const Request& req, const Context& /*ctx*/) {
    for (const Asset& a : Assets()) {
        if (req.Path != a.Path) {
            continue;
        }
        // Checked only once the path has matched, so an unknown path does not get a 406.
        if (!req.AcceptsGzip) {
            AppendTextResponse(r.Out, 406, "the page is served gzip-compressed (Accept-Encoding: gzip)\n");
            return;
        }
        // The length is that of the compressed bytes, and HEAD gets it too.
        AppendHead(r.Out, 200, a.ContentType, a.Gzip.size(),
                   "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
        r.Body = req.Method == "HEAD" ? std::string_view{} : a.Gzip;
        return;
    }
}

}  // namespace view
