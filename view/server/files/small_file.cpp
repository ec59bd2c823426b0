/*
 * Replaces a file as a whole and reads short ones back. ReplaceFile fills a temporary file and
 * renames it over the path, so a reader opens either the old content or the new, and a failure
 * before the rename leaves the old file as it was. ReadSmallFile tells an absent file, an empty
 * optional, from a failed read, an error text.
 */
#include "view/server/files/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "posix/error.hpp"
#include "posix/fd.hpp"

namespace view {

std::expected<void, std::string> ReplaceFile(const std::string& path, std::string_view text, Sync sync) {
    const std::size_t slash = path.rfind('/');
    // Needed only for the directory sync at the end: "a" gives ".", "/a" gives "/", "/x/a" gives
    // "/x".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Beside the target, because rename does not work across file systems.
    std::string temporary = path + ".XXXXXX";
    posix::Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return std::unexpected(posix::Describe(errno));
    }
    // Readable by the service's user, whoever made it.
    bool ok = ::fchmod(fd.Get(), 0644) == 0 &&
              ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              (sync == Sync::Later || ::fsync(fd.Get()) == 0);
    // Kept now, since closing the file and the unlink below may change errno.
    int error = errno;
    fd.Reset();
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::unexpected(posix::Describe(error));
    }
    if (sync == Sync::Now) {
        // The rename itself kept across a power cut.
        const posix::Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The new content is already in place, so a failure here is not reported.
        if (d) {
            (void)::fsync(d.Get());
        }
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> ReadSmallFile(const std::string& path,
                                                                     std::size_t maxBytes,
                                                                     std::string_view what) {
    const posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return std::unexpected(posix::Describe(errno));
    }
    std::string text;
    std::array<char, 1024> buf{};
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(posix::Describe(errno));
        }
        if (n == 0) {
            return std::optional<std::string>{std::move(text)};
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
        // Checked after each chunk, so a huge file is given up within 1024 bytes of the limit;
        // exactly maxBytes still passes.
        if (text.size() > maxBytes) {
            return std::unexpected("larger than a " + std::string(what) + " (" + std::to_string(maxBytes) +
                                   " bytes at most)");
        }
    }
}

}  // namespace view
