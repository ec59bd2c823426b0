// The one owner of a file descriptor: closes it when destroyed or reset.
#pragma once

#include <utility>

namespace posix {

class Fd {
public:
    Fd() = default;
    explicit Fd(int descriptor) noexcept : fd(descriptor) {}
    Fd(Fd&& other) noexcept : fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    [[nodiscard]] int Get() const noexcept { return fd; }
    [[nodiscard]] explicit operator bool() const noexcept { return fd >= 0; }

    // Gives up ownership without closing; the caller closes it.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd, -1); }

    // Closes the descriptor held (its close error is dropped) and takes
    // ownership of descriptor.
    void Reset(int descriptor = -1) noexcept;

private:
    int fd = -1;
};

}  // namespace posix
