/*
 * Keeps the newest events in a ring, where event n sits at n % Kept.
 */
#include "view/server/files/stored_log.hpp"

namespace view {

void StoredLog::Add(std::string json) { items[count++ % Kept] = std::move(json); }

const std::string* StoredLog::At(std::uint64_t n) const noexcept {
    if (n >= count || count - n > Kept) {
        return nullptr;
    }
    return &items[n % Kept];
}

}  // namespace view
