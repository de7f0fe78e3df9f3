/*
 * Reads single fields out of an ASF file's bytes at fixed offsets. FieldsOf walks the header's
 * objects, and both ReadFields and CutShort rest on it. ReadTimeIndex also needs its header and
 * data sizes, to find where the objects behind the data begin. Nothing is kept between calls, so
 * each one reads the file anew.
 */
#include "tests/support/asf_layout.h"

#include <algorithm>
#include <filesystem>

#include "tests/support/asf_guids.h"
#include "tests/support/files.h"

namespace rk::testsupport {
namespace {

// Bytes past the end count as zero, so a truncated file gives small or zero values instead of a
// read out of range.
std::uint64_t Le(const std::vector<unsigned char>& b, std::size_t at, int cb) {
    std::uint64_t v = 0;
    for (int i = cb - 1; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

FileFields FieldsOf(const std::vector<unsigned char>& b) {
    FileFields f;
    if (b.size() < 30) return f;
    f.headerSize = Le(b, 16, 8);
    f.bAsf = true;
    for (std::size_t at = 30; at + 24 <= std::min<std::uint64_t>(f.headerSize, b.size());) {
        const std::uint64_t size = Le(b, at + 16, 8);
        // An object cannot be smaller than its own 24-byte head; a size of 0 would keep the walk
        // in place forever.
        if (size < 24) break;
        if (IsGuid(b, at, kFileProperties)) {
            f.fileSize = Le(b, at + 40, 8);
            const std::uint64_t play = Le(b, at + 64, 8);
            f.prerollMs = Le(b, at + 80, 8);
            // Play duration counts 100 ns units and includes the preroll: 130000000 with a preroll
            // of 3000 ms gives 13 - 3 = 10 seconds.
            f.length = static_cast<double>(play) / 1e7 - static_cast<double>(f.prerollMs) / 1000;
        }
        if (IsGuid(b, at, kContentEncryption) || IsGuid(b, at, kExtendedContentEncryption)) f.bProtected = true;
        at += size;
    }
    f.dataSize = Le(b, f.headerSize + 16, 8);
    return f;
}

}  // namespace

FileFields ReadFields(const std::string& path) { return FieldsOf(ReadAll(path)); }

bool CutShort(const std::string& path) {
    const FileFields f = ReadFields(path);
    // A data size of 0 says nothing about the end, so it never counts as cut short.
    return f.bAsf && f.dataSize > 0 && f.headerSize + f.dataSize > std::filesystem::file_size(path);
}

TimeIndex ReadTimeIndex(const std::string& path) {
    TimeIndex index;
    const std::vector<unsigned char> b = ReadAll(path);
    const FileFields f = FieldsOf(b);
    for (std::uint64_t at = f.headerSize + f.dataSize; at + 24 <= b.size();) {
        const std::uint64_t size = Le(b, at + 16, 8);
        if (size < 24 || at + size > b.size()) break;
        if (IsGuid(b, at, kIndex)) {
            index.bPresent = true;
            index.intervalMs = static_cast<std::uint32_t>(Le(b, at + 24, 4));
            const std::size_t specifiers = Le(b, at + 28, 2);
            const std::uint64_t blocks = Le(b, at + 30, 4);
            std::size_t p = at + 34;
            for (std::size_t s = 0; s < specifiers; ++s, p += 4) index.streams.push_back(static_cast<std::uint16_t>(Le(b, p, 2)));
            // Rows of all blocks go into one list, so a row's place times the interval is its
            // time. The bound on p stops counts larger than the object.
            for (std::uint64_t k = 0; k < blocks && p < at + size; ++k) {
                const std::uint64_t entries = Le(b, p, 4);
                p += 4;
                std::vector<std::uint64_t> positions;
                for (std::size_t s = 0; s < specifiers; ++s, p += 8) positions.push_back(Le(b, p, 8));
                for (std::uint64_t e = 0; e < entries && p < at + size; ++e) {
                    std::vector<std::uint64_t> row;
                    // Entries are 32-bit distances from their block's 64-bit base: base 6400 and
                    // entry 3200 give 9600.
                    for (std::size_t s = 0; s < specifiers; ++s, p += 4) row.push_back(positions[s] + Le(b, p, 4));
                    index.offsets.push_back(row);
                }
            }
        }
        at += size;
    }
    return index;
}

}  // namespace rk::testsupport
