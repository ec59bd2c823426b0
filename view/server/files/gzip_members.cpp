#include "view/server/files/gzip_members.hpp"

#include <fcntl.h>
#include <libdeflate.h>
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
// libdeflate's fastest level: on the recorded rows about 0.4 us a row, half
// of zlib's fastest, for rows a little smaller (27 bytes against 29).
constexpr int Level = 1;

void putLittleEndian32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xffU));
    }
}

}  // namespace

GzipMembers::GzipMembers() : compressor(libdeflate_alloc_compressor(Level)) {
    // Fails only without memory, which the program cannot go on without.
    if (compressor == nullptr) {
        std::abort();
    }
}

GzipMembers::~GzipMembers() { libdeflate_free_compressor(compressor); }

// A member (RFC 1952 2.3): the header, the data deflated, its CRC-32 and
// length.
void GzipMembers::Append(std::string_view data, std::string& out, const std::string& comment) {
    constexpr char hasComment = 16;  // FLG.FCOMMENT
    constexpr char fastest = 4;      // XFL: the fastest algorithm
    constexpr char unix = 3;         // OS
    out.append({'\x1f', '\x8b', 8, comment.empty() ? '\0' : hasComment, 0, 0, 0, 0, fastest, unix});
    if (!comment.empty()) {
        out.append(comment);
        out.push_back('\0');
    }
    const std::size_t at = out.size();
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, data.size());
    // The bound leaves room: the data is always deflated whole. The room is
    // not cleared first (some 45 kB a member).
    out.resize_and_overwrite(at + bound, [&](char* p, std::size_t /*room*/) {
        return at + libdeflate_deflate_compress(compressor, data.data(), data.size(), p + at, bound);
    });
    putLittleEndian32(out, libdeflate_crc32(0, data.data(), data.size()));
    putLittleEndian32(out, static_cast<std::uint32_t>(data.size()));  // ISIZE: the length modulo 2^32
}

std::string GzipComment(std::string_view head) {
    constexpr unsigned char extraFlag = 4, nameFlag = 8, commentFlag = 16;
    if (head.size() < 10 || static_cast<unsigned char>(head[0]) != 0x1f ||
        static_cast<unsigned char>(head[1]) != 0x8b) {
        return {};
    }
    const auto flags = static_cast<unsigned char>(head[3]);
    std::size_t at = 10;
    if ((flags & extraFlag) != 0) {
        if (head.size() < at + 2) {
            return {};
        }
        at += 2 + (static_cast<unsigned char>(head[at]) |
                   static_cast<std::size_t>(static_cast<unsigned char>(head[at + 1])) << 8);
    }
    if ((flags & nameFlag) != 0) {
        at = head.find('\0', at);
        at = at == std::string_view::npos ? head.size() : at + 1;
    }
    if ((flags & commentFlag) == 0 || at >= head.size()) {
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
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    const auto in = std::make_unique<std::array<unsigned char, chunk>>();
    const auto out = std::make_unique<std::array<unsigned char, chunk>>();
    std::uint64_t read = 0;
    std::uint64_t whole = 0;
    for (;;) {
        if (s.avail_in == 0) {
            const ssize_t n = ::pread(fd, in->data(), chunk, static_cast<off_t>(read));
            if (n <= 0) {
                break;
            }
            read += static_cast<std::uint64_t>(n);
            s.next_in = in->data();
            s.avail_in = static_cast<uInt>(n);
        }
        s.next_out = out->data();
        s.avail_out = chunk;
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
    const auto size = static_cast<std::uint64_t>(st.st_size);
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
