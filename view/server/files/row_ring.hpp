// The bytes of the recorded rows on their way from the loop to the
// recorder's thread: a ring of fixed size with one producer (the loop) and
// one consumer (the writer), lock-free. A row goes in whole or not at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace view {

class RowRing {
public:
    // capacity: a power of two, in bytes. The memory is taken and touched
    // at once, so that pushing takes no page fault.
    explicit RowRing(std::size_t capacity);

    // Producer: appends bytes whole; false when there is no room for them.
    bool Push(std::string_view bytes) noexcept;

    // Producer: the room left, in bytes.
    [[nodiscard]] std::size_t Free() const noexcept;

    // Consumer: the oldest bytes not yet taken, as far as they lie in one
    // piece (empty when there are none); Pop(n) gives back their first n.
    [[nodiscard]] std::span<const char> Peek() const noexcept;
    void Pop(std::size_t n) noexcept;

    [[nodiscard]] std::size_t Capacity() const noexcept { return size; }

private:
    // Counts of bytes ever pushed and popped, each written by one side only
    // (on cache lines of their own).
    alignas(64) std::atomic<std::uint64_t> head{0};
    std::size_t size;
    std::unique_ptr<char[]> bytes;  // NOLINT(modernize-avoid-c-arrays): a size known at run time
    alignas(64) std::atomic<std::uint64_t> tail{0};
};

}  // namespace view
