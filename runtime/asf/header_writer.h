// Builds the Header Object and the Data Object header for the writer, and
// records where the totals known only at the end must be patched.
#pragma once

#include <vector>

#include "runtime/asf/file_writer.h"

namespace rk::asf {

struct HeaderPatchPoints {
    std::size_t fileSize = 0;
    std::size_t packetsCount = 0;
    std::size_t playDuration = 0;
    std::size_t sendDuration = 0;
    std::size_t maxBitrate = 0;
    std::vector<std::size_t> maxObjectSize;  // per stream in config order; 0: no Extended Stream Properties
    std::vector<std::size_t> streamBitrate;  // per stream in config order; 0: not listed
    std::size_t dataObjectSize = 0;
    std::size_t dataPacketsCount = 0;
};

struct HeaderParams {
    GUID fileId{};
    std::uint64_t creationDate = 0;
    std::uint64_t prerollMs = 0;
};

// Appends the Header Object and the Data Object header (50 bytes) to out.
HeaderPatchPoints BuildHeader(const WriterConfig& config, const HeaderParams& params, std::vector<std::uint8_t>& out);

// Audio Spread of span 1 for an audio stream's WAVEFORMATEX bytes.
std::vector<std::uint8_t> MakeAudioSpread(const std::vector<std::uint8_t>& waveFormat);

}  // namespace rk::asf
