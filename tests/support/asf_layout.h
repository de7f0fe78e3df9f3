// The few header and index fields tests check, read from a file's bytes
// with the layout laid out here from the file format, apart from the code
// under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rk::testsupport {

// From the header's File Properties: the stated length (play duration less
// the preroll), the preroll and the stated file size.
struct FileFields {
    bool bAsf = false;
    double length = 0;  // seconds
    std::uint64_t prerollMs = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t headerSize = 0;
    std::uint64_t dataSize = 0;
    bool bProtected = false;  // Content Encryption or Extended Content Encryption in the header
};
FileFields ReadFields(const std::string& path);
// The file holds fewer bytes than its header says.
bool CutShort(const std::string& path);

// The time-based Index Object after the Data Object, when there is one.
struct TimeIndex {
    bool bPresent = false;
    std::uint32_t intervalMs = 0;
    std::vector<std::uint16_t> streams;  // stream numbers of the specifiers
    std::vector<std::vector<std::uint64_t>> offsets;  // [entry][specifier], from the first data packet
};
TimeIndex ReadTimeIndex(const std::string& path);

}  // namespace rk::testsupport
