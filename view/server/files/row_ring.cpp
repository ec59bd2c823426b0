/*
 * Passes bytes between two threads without a lock. Each side stores its own counter with release
 * after touching the bytes, and the other side loads it with acquire before relying on them. The
 * counters are masked only for indexing, so head minus tail is the fill.
 */
#include "view/server/files/row_ring.hpp"

#include <algorithm>
#include <cstring>

namespace view {

RowRing::RowRing(std::size_t capacity)
    : size(capacity), bytes(std::make_unique<char[]>(capacity)) {}  // NOLINT(modernize-avoid-c-arrays)

bool RowRing::Push(std::string_view data) noexcept {
    const std::uint64_t h = head.load(std::memory_order_relaxed);
    const std::uint64_t t = tail.load(std::memory_order_acquire);
    if (data.size() > size - static_cast<std::size_t>(h - t)) {
        return false;
    }
    const std::size_t at = static_cast<std::size_t>(h) & (size - 1);
    // Splits at the end of the buffer: with size 8 and head 14, four bytes put two at index 6 and
    // two at index 0.
    const std::size_t first = std::min(data.size(), size - at);
    std::memcpy(bytes.get() + at, data.data(), first);
    std::memcpy(bytes.get(), data.data() + first, data.size() - first);
    head.store(h + data.size(), std::memory_order_release);
    return true;
}

std::size_t RowRing::Free() const noexcept {
    return size - static_cast<std::size_t>(head.load(std::memory_order_relaxed) -
                                           tail.load(std::memory_order_acquire));
}

std::span<const char> RowRing::Peek() const noexcept {
    const std::uint64_t t = tail.load(std::memory_order_relaxed);
    const std::uint64_t h = head.load(std::memory_order_acquire);
    const std::size_t at = static_cast<std::size_t>(t) & (size - 1);
    return {bytes.get() + at, std::min(static_cast<std::size_t>(h - t), size - at)};
}

// n must not exceed what Peek returned; the producer may overwrite these bytes at once.
void RowRing::Pop(std::size_t n) noexcept {
    tail.store(tail.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

}  // namespace view
