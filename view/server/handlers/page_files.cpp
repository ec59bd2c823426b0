// The page's files (assets.hpp), gzip-compressed as they are embedded.
#include "view/server/handlers/assets.hpp"
#include "view/server/handlers/routes.hpp"

namespace view {

Made ServePage(Reply& r, const Request& req, const Context& /*ctx*/) {
    for (const Asset& a : Assets()) {
        if (req.Path != a.Path) {
            continue;
        }
        if (!req.AcceptsGzip) {
            AppendTextResponse(r.Out, 406, "the page is served gzip-compressed (Accept-Encoding: gzip)\n");
            return Made::Refusal;
        }
        AppendHead(r.Out, 200, a.ContentType, a.Gzip.size(),
                   "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
        r.Body = a.Gzip;
        return Made::Resource;
    }
    return Made::Refusal;  // none: the route takes only their paths
}

}  // namespace view
