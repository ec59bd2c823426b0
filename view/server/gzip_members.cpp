#include "view/server/gzip_members.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "posix/fd.hpp"

namespace view {

namespace {

constexpr int GzipWindow = 15 + 16;  // inflate: any window, in a gzip wrapper
// deflate: the fastest level with an 8 KiB window (a hundred rows) and a
// small hash, in 100 KiB of memory. On the recorded rows it costs about a
// microsecond a row, a quarter of zlib's default level, for rows a fifth
// larger (24 bytes against 20).
constexpr int Level = 1;
constexpr int DeflateWindow = 13 + 16;
constexpr int MemLevel = 7;

}  // namespace

GzipMembers::GzipMembers() : z(new z_stream{}) {
    // Fails only without memory, which the program cannot go on without.
    if (deflateInit2(z, Level, Z_DEFLATED, DeflateWindow, MemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::abort();
    }
}

GzipMembers::~GzipMembers() {
    deflateEnd(z);
    delete z;
}

void GzipMembers::Append(std::string_view data, std::string& out, const std::string& comment) {
    deflateReset(z);
    gz_header header{};
    if (!comment.empty()) {
        header.comment = reinterpret_cast<Bytef*>(const_cast<char*>(comment.c_str()));  // only read
        header.os = 3;                                                                  // Unix
        deflateSetHeader(z, &header);
    }
    const std::size_t at = out.size();
    out.resize(at + deflateBound(z, static_cast<uLong>(data.size())) + comment.size() + 1);
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));  // zlib does not write it
    z->avail_in = static_cast<uInt>(data.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z->avail_out = static_cast<uInt>(out.size() - at);
    deflate(z, Z_FINISH);  // the bound leaves room: the member is complete
    out.resize(out.size() - z->avail_out);
}

std::string GzipComment(std::string_view head) {
    constexpr unsigned char Extra = 4, Name = 8, Comment = 16;
    if (head.size() < 10 || static_cast<unsigned char>(head[0]) != 0x1f ||
        static_cast<unsigned char>(head[1]) != 0x8b) {
        return {};
    }
    const auto flags = static_cast<unsigned char>(head[3]);
    std::size_t at = 10;
    if ((flags & Extra) != 0) {
        if (head.size() < at + 2) {
            return {};
        }
        at += 2 + (static_cast<unsigned char>(head[at]) |
                   static_cast<std::size_t>(static_cast<unsigned char>(head[at + 1])) << 8);
    }
    if ((flags & Name) != 0) {
        at = head.find('\0', at);
        at = at == std::string_view::npos ? head.size() : at + 1;
    }
    if ((flags & Comment) == 0 || at >= head.size()) {
        return {};
    }
    const std::size_t end = head.find('\0', at);
    return end == std::string_view::npos ? std::string() : std::string(head.substr(at, end - at));
}

std::uint64_t WholeMembers(int fd) {
    z_stream s{};
    if (inflateInit2(&s, GzipWindow) != Z_OK) {
        return 0;
    }
    constexpr std::size_t Chunk = std::size_t{64} * 1024;
    const auto in = std::make_unique<std::array<unsigned char, Chunk>>();
    const auto out = std::make_unique<std::array<unsigned char, Chunk>>();
    std::uint64_t read = 0;
    std::uint64_t whole = 0;
    for (;;) {
        if (s.avail_in == 0) {
            const ssize_t n = ::pread(fd, in->data(), Chunk, static_cast<off_t>(read));
            if (n <= 0) {
                break;
            }
            read += static_cast<std::uint64_t>(n);
            s.next_in = in->data();
            s.avail_in = static_cast<uInt>(n);
        }
        s.next_out = out->data();
        s.avail_out = Chunk;
        const int r = inflate(&s, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            whole = read - s.avail_in;
            inflateReset(&s);
        } else if (r != Z_OK && !(r == Z_BUF_ERROR && s.avail_in == 0)) {
            break;  // corrupt: what follows the last whole member is not kept
        }
    }
    inflateEnd(&s);
    return whole;
}

std::expected<std::uint64_t, std::string> RepairTail(const std::string& path) {
    const posix::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        return std::unexpected(path + ": " + std::strerror(errno));
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t whole = WholeMembers(fd.Get());
    if (whole == size) {
        return 0;
    }
    if (whole == 0) {
        if (::unlink(path.c_str()) != 0) {
            return std::unexpected(path + ": " + std::strerror(errno));
        }
        return size;
    }
    if (::ftruncate(fd.Get(), static_cast<off_t>(whole)) != 0 || ::fsync(fd.Get()) != 0) {
        return std::unexpected(path + ": " + std::strerror(errno));
    }
    return size - whole;
}

}  // namespace view
