#include "posix/std_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/fd.hpp"

namespace posix {

std::expected<void, int> OpenStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is fd itself, as the lower ones are open.
        Fd opened(::open("/dev/null", O_RDWR));
        if (!opened) {
            return std::unexpected(errno);
        }
        if (opened.Get() != fd) {
            return std::unexpected(EBADF);
        }
        (void)opened.Release();  // stays open as fd for the whole run
    }
    return {};
}

}  // namespace posix
