// The messages of the live stream (/events, Server-Sent Events): one JSON
// object a message with the input's health, the latest values as printed and
// the buckets a client has not seen yet; the analyses add members of their
// own between OpenMessage and CloseMessage.
#pragma once

#include <cstdint>
#include <string>

#include "view/server/analyses/history.hpp"
#include "view/server/analyses/latest.hpp"
#include "view/server/input/status.hpp"

namespace view {

// Appends one message, "data: {...}\n\n", carrying buckets [from, to) of
// history, each as [time, min0, max0, .. min9, max9, [n0, mean0, square0, ..
// n9, mean9, square9]] (n: the count of finite values). reset marks a
// connection's first message, which also names the host ("host").
void AppendMessage(std::string& out, bool reset, const Status& status, const Latest& latest,
                   const History& history, std::uint64_t from, std::uint64_t to);

// The same in two halves: the message open after its last member, then
// its end.
void OpenMessage(std::string& out, bool reset, const Status& status, const Latest& latest,
                 const History& history, std::uint64_t from, std::uint64_t to);
void CloseMessage(std::string& out);

}  // namespace view
