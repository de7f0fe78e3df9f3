// Test-side byte patches of ASF files that ffmpeg writes, for structures its
// muxer cannot make: every media object flagged as a key frame, streams in a
// bit-rate mutual exclusion. Fields are laid out here from the file format,
// apart from the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rk::testsupport {

// Sets the key-frame bit of every payload in every data packet. False when a
// packet cannot be walked (the bytes are then left partly patched).
bool FlagEveryObjectKey(std::vector<unsigned char>& file);

// Adds a Bitrate Mutual Exclusion Object of `streams` to the Header Object.
// False when the header cannot be found.
bool AddBitrateExclusion(std::vector<unsigned char>& file, const std::vector<std::uint16_t>& streams);

// Lowers the File Properties Object's play duration by `cut100ns` (100-ns
// units): other bytes, the same size. False when the object is not found.
bool ShortenPlayDuration(std::vector<unsigned char>& file, std::uint64_t cut100ns);

// An object for WriteSparse: its first bytes (object header included; the
// size field is filled in), then `zeros` bytes of zero.
struct SparseObject {
    std::vector<unsigned char> head;
    std::uint64_t zeros = 0;
};
// A Padding Object of `size` bytes in all.
SparseObject PaddingObject(std::uint64_t size);
// A Codec List Object of `count` empty entries (type, name, description and
// information all zero).
SparseObject CodecListOfEmptyEntries(std::uint32_t count);
// An Index Object of one specifier (stream 1) and one block of `count`
// entries, every offset 0.
SparseObject IndexOfZeroEntries(std::uint32_t count);

// Writes `file` to `path` with `inHeader` put first in its Header Object and
// `after` appended to its end; their zeros are left as holes, so that the
// file takes little room on disk whatever its size. False on failure.
bool WriteSparse(const std::vector<unsigned char>& file, const std::string& path,
                 const std::vector<SparseObject>& inHeader, const std::vector<SparseObject>& after);

}  // namespace rk::testsupport
