/*
 * Swaps in a new descriptor and closes the old one unless both are the same.
 */
#include "posix/fd.hpp"

#include <unistd.h>

namespace posix {

void Fd::Reset(int descriptor) noexcept {
    const int old = std::exchange(fd, descriptor);
    if (old >= 0 && old != descriptor) {
        ::close(old);
    }
}

}  // namespace posix
