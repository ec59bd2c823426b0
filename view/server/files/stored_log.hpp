// The events stored lately, for the live stream's "stored" messages: the
// JSON of the last Kept ones, numbered from 0 in the order they were stored.
// A live client remembers the count it has seen and is sent the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace view {

class StoredLog {
public:
    static constexpr std::size_t Kept = 16;

    void Add(std::string json);

    // Events stored since the start.
    [[nodiscard]] std::uint64_t Count() const noexcept { return count; }

    // The JSON of event number n; nullptr when it is no longer kept (or not
    // yet stored).
    [[nodiscard]] const std::string* At(std::uint64_t n) const noexcept;

private:
    std::array<std::string, Kept> items;
    std::uint64_t count = 0;
};

}  // namespace view
