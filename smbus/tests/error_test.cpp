/*
 * Checks the error texts, then runs the real client with no sensor present. The failures come from
 * an adapter number that must not exist on the test machine and from a memory file that is no I2C
 * device. Both transfers must report the errno that a direct ioctl gets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "smbus/smbus.hpp"

namespace {

TEST(ErrorText, ReadsAsTheSystemDescriptionInLowerCase) {
    struct Case {
        smbus::Error Err;
        const char* Want;
    };
    // Entries without Bus keep its default of -1 and so expect no path. "remote I/O error" shows
    // that only the first letter is lowered.
    const auto cases = std::to_array<Case>({
        {{.Code = ENOENT, .Bus = 1}, "open /dev/i2c-1: no such file or directory"},
        {{.Code = EACCES, .Bus = 1}, "open /dev/i2c-1: permission denied"},
        {{.Code = ENOENT, .Bus = 12}, "open /dev/i2c-12: no such file or directory"},
        {{.Code = EBUSY}, "device or resource busy"},
        {{.Code = ENXIO}, "no such device or address"},
        {{.Code = EREMOTEIO}, "remote I/O error"},
        {{.Code = EIO}, "input/output error"},
    });
    for (const Case& c : cases) {
        EXPECT_EQ(smbus::Text(c.Err), c.Want);
    }
}

TEST(Open, MissingAdapterGivesTheOpenErrorWithItsPath) {
    const auto conn = smbus::Open(250, 0x68);
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(smbus::Text(conn.error()), "open /dev/i2c-250: no such file or directory");
}

TEST(Transfers, OnAFileThatIsNoI2cDeviceFailWithTheKernelsErrno) {
    smbus::Conn conn(posix::Fd(::memfd_create("not-i2c", MFD_CLOEXEC)));
    ASSERT_GE(conn.Fd(), 0);
    // What the kernel answers to the address selection on such a file: ENOTTY
    // natively (ENOSYS under qemu-user, which does not pass i2c-dev requests on).
    ASSERT_LT(::ioctl(conn.Fd(), I2C_SLAVE, 0x68UL), 0);
    // Saved at once, before a later call can overwrite errno.
    const smbus::Error want{.Code = errno};
    EXPECT_NE(want.Code, 0);

    // Both transfers already stop at the address selection, hence the same errno for each.
    const auto read = smbus::ReadByteData(conn, 0x68, 0x75);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), want);
    EXPECT_EQ(smbus::WriteByteData(conn, 0x68, 0x6B, 0).error(), want);
    EXPECT_TRUE(conn.Close().has_value());
    // The owner now holds -1, which is why closing again gives EBADF.
    EXPECT_EQ(conn.Fd(), -1);
    EXPECT_EQ(conn.Close().error(), (smbus::Error{.Code = EBADF}));  // a second close is reported, not hidden
}

}  // namespace
