#include "view/server/input/stdin_reader.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace view {

namespace {

// At a stop, at most this many reads (4 MiB): a writer that never pauses
// does not hold the view up.
constexpr std::size_t DrainReads = 64;

}  // namespace

void StdinReader::SetStream(bool stream) {
    isStream = stream;
    struct stat st {};
    if (stream && ::fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        nonBlocking = flags >= 0 && ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) == 0;
    }
}

void StdinReader::Read(Intake& intake, double now, bool drain) {
    intake.Open(now);
    // Draining a regular file stops at its end like any read; a pipe or a
    // socket stops when it is empty.
    for (std::size_t reads = 0; !intake.Ended() && take(intake, now) && drain && reads < DrainReads;
         ++reads) {
    }
}

bool StdinReader::take(Intake& intake, double now) {
    std::size_t want = Chunk;
    if (isStream && !nonBlocking) {
        int ready = 0;
        if (::ioctl(STDIN_FILENO, FIONREAD, &ready) == 0) {
            if (ready <= 0) {
                if (hungUp) {
                    intake.End();
                }
                return false;
            }
            want = std::min(want, static_cast<std::size_t>(ready));
        }
    }
    if (!chunk) {
        chunk = std::make_unique_for_overwrite<std::array<char, Chunk>>();
    }
    const ssize_t n = ::read(STDIN_FILENO, chunk->data(), want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return false;
    }
    if (n <= 0) {
        intake.End();
        return false;
    }
    const std::string_view data(chunk->data(), static_cast<std::size_t>(n));
    if (tee) {
        for (std::string_view rest = data; !rest.empty();) {
            const ssize_t w = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (w <= 0) {
                tee = false;  // standard output is gone: keep serving
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(w));
        }
    }
    intake.Feed(data, now);
    return true;
}

}  // namespace view
