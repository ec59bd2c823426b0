// What the view serves: one table of its paths, each with whether its reply
// lasts (a live stream, a download: under the LongSlots cap) and the
// handler that makes it. Methods other than GET and HEAD are answered 405,
// a path no route has 404. Adding an endpoint is a row in routes.cpp and a
// file with its handler.
#pragma once

#include "view/server/http.hpp"
#include "view/server/long_reply.hpp"
#include "view/server/reply.hpp"

namespace view {

// Makes r's answer to req, a request for a name the view answers to from a
// peer within its share. longAllowed: whether one more long reply may start.
void Answer(Reply& r, const Request& req, const Context& ctx, bool longAllowed);

// The short replies' handlers, one file each; a long reply's handler is in
// its own header (long_reply.hpp). A handler answers a GET or HEAD request
// for its path (a HEAD request gets the head alone).
void ServePage(Reply& r, const Request& req, const Context& ctx);           // page_files.cpp
void ServeMetrics(Reply& r, const Request& req, const Context& ctx);        // metrics_endpoint.cpp
void ServeSpectrum(Reply& r, const Request& req, const Context& ctx);       // power_density_csv.cpp
void ServeRecordingList(Reply& r, const Request& req, const Context& ctx);  // stored_lists.cpp
void ServeEventList(Reply& r, const Request& req, const Context& ctx);      // stored_lists.cpp

}  // namespace view
