// What the view serves: one table of its paths, each with the handler that
// makes its answer to GET; whether the reply lasts (a live stream, a
// download, a listing of the stored files, which waits on their disk: under
// the LongSlots cap) follows from the handler's kind. A
// HEAD request gets the head alone of what GET would, a refusal (406, 404,
// 416) whole. Methods other than GET and HEAD are answered 405, a path no
// route has 404. Adding an endpoint is a row in routes.cpp and a file with
// its handler.
#pragma once

#include <cstdint>

#include "view/server/http/http.hpp"
#include "view/server/http/long_reply.hpp"
#include "view/server/http/reply.hpp"

namespace view {

// Makes r's answer to req, a request for a name the view answers to from a
// peer within its share. longAllowed: whether one more long reply may start.
void Answer(Reply& r, const Request& req, const Context& ctx, bool longAllowed);

// What a short reply's handler made of r: the resource asked for, its head
// then its body; or a refusal, a whole short response.
enum class Made : std::uint8_t { Resource, Refusal };

// The short replies' handlers, one file each; a long reply's handler is in
// its own header (long_reply.hpp).
Made ServePage(Reply& r, const Request& req, const Context& ctx);      // page_files.cpp
Made ServeMetrics(Reply& r, const Request& req, const Context& ctx);   // metrics_endpoint.cpp
Made ServeSpectrum(Reply& r, const Request& req, const Context& ctx);  // power_density_csv.cpp

}  // namespace view
