/*
 * Checks descriptor ownership and error texts against the real system. The descriptor numbers are
 * kept as plain ints beside their owners, so the kernel can still be asked about them once an
 * owner has moved, released or gone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "posix/error.hpp"
#include "posix/fd.hpp"

namespace {

// F_GETFD changes nothing and fails for a number that is not open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(Fd, ClosesWhatItOwnsExactlyOnce) {
    const int a = openNull();
    const int b = openNull();
    {
        posix::Fd first(a);
        posix::Fd second(b);
        second = std::move(first);  // closes b, takes a
        EXPECT_FALSE(isOpen(b));
        EXPECT_EQ(second.Get(), a);
        // A moved-from owner holds nothing: checked on purpose.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_EQ(first.Get(), -1);

        posix::Fd third(std::move(second));
        // Closing the old descriptor first would leave third owning a closed number.
        third.Reset(a);  // the same descriptor again: kept open
        EXPECT_TRUE(isOpen(a));
    }
    EXPECT_FALSE(isOpen(a));
}

TEST(Fd, ReleaseHandsTheDescriptorOver) {
    const int a = openNull();
    {
        posix::Fd owner(a);
        EXPECT_EQ(owner.Release(), a);
        // Release leaves -1 behind, so the destructor closes nothing and a is still open after the
        // block.
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(isOpen(a));
    ::close(a);
}

TEST(Describe, IsTheSystemsTextInLowerCase) {
    struct Case {
        int Code;
        const char* Want;
    };
    // "remote I/O error" shows that only the first letter is lowered.
    const auto cases = std::to_array<Case>({
        {ENOENT, "no such file or directory"},
        {EADDRINUSE, "address already in use"},
        {EREMOTEIO, "remote I/O error"},
        {4095, "unknown error 4095"},
    });
    for (const Case& c : cases) {
        EXPECT_EQ(posix::Describe(c.Code), c.Want);
    }
}

}  // namespace
