#include "view/server/files/writable_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "posix/error.hpp"
#include "posix/fd.hpp"

namespace view {

std::expected<void, std::string> PrepareWritableDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(posix::Describe(errno));
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return std::unexpected(posix::Describe(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(posix::Describe(ENOTDIR));
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        return std::unexpected(posix::Describe(errno));
    }
    // A security module or a network file system's server may still refuse
    // what access() allowed: a file actually made tells.
    std::string probe = dir + "/.mpu6050-view-check-XXXXXX";
    const posix::Fd made(::mkostemp(probe.data(), O_CLOEXEC));
    if (!made) {
        return std::unexpected(posix::Describe(errno));
    }
    if (::unlink(probe.c_str()) != 0) {
        return std::unexpected(posix::Describe(errno));
    }
    return {};
}

}  // namespace view
