// Test-side byte patches of ASF files that ffmpeg writes, for structures its
// muxer cannot make: every media object flagged as a key frame, streams in a
// bit-rate mutual exclusion. Fields are laid out here from the file format,
// apart from the code under test.
#pragma once

#include <cstdint>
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

}  // namespace rk::testsupport
