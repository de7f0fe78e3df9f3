// A minimal one-stream AVI writer for tests: it wraps encoder packets in a
// container so that ffmpeg, not our decoder, can judge them. AVI is chosen
// because it carries a BITMAPINFOHEADER or WAVEFORMATEX (with codec bytes)
// verbatim, exactly as the media type gives them.
#pragma once

#include <string>
#include <vector>

#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::codec::test {

// Writes `packets` of one stream described by `type` (VIDEOINFOHEADER or
// WAVEFORMATEX format block). Returns false on an unusable type.
bool WriteAvi(const std::string& path, const MediaType& type, const std::vector<Packet>& packets);

}  // namespace rk::codec::test
