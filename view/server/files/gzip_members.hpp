// Files written as a sequence of gzip members (RFC 1952 2.2: a gzip file
// is one or more members, which gzip, zcat and Python read as one stream).
// Each member is complete once written, so a file cut short by a crash or a
// power cut is whole up to its last complete member; RepairTail cuts it
// there.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace view {

// One compressor reused for every member.
class GzipMembers {
public:
    GzipMembers();
    ~GzipMembers();
    GzipMembers(const GzipMembers&) = delete;
    GzipMembers& operator=(const GzipMembers&) = delete;
    GzipMembers(GzipMembers&&) = delete;
    GzipMembers& operator=(GzipMembers&&) = delete;

    // Appends to out one complete member holding data (not empty); comment,
    // if not empty, goes into its header (RFC 1952 2.3.1 FCOMMENT).
    void Append(std::string_view data, std::string& out, const std::string& comment = {});

private:
    libdeflate_compressor* compressor;
};

// The comment of the gzip member header at the start of head (its first
// bytes); empty when it has none.
std::string GzipComment(std::string_view head);

// The length of the complete members at the start of the file open on fd,
// each checked by inflating it (its CRC and length included).
std::uint64_t WholeMembers(int fd);

// Cuts the file at path after its last complete member; a file without one
// is deleted. The bytes cut off (0 when it was whole).
std::expected<std::uint64_t, std::string> RepairTail(const std::string& path);

}  // namespace view
