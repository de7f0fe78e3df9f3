// Clips made by Debian's ffmpeg into a temporary folder, and ffmpeg/ffprobe
// queries that judge outputs independently of the code under test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace wmf_test {

using namespace rk::testsupport;

// A WMV2+WMA2 clip (testsrc and a sine) of the given frame size and length;
// extra ffmpeg output options may follow (e.g. "-map 1 -map 0").
bool MakeClip(const std::string& path, double seconds = 2.0, const std::string& size = "160x120",
              const std::string& extra = "");

// One packet as ffmpeg's framemd5 muxer lists it (stream copy).
struct Packet {
    int stream = 0;
    long long pts = 0;
    long long size = 0;
    long long duration = 0;
    std::string hash;
};
std::vector<Packet> FramePackets(const std::string& path);

// ffprobe's codec_type of each stream, in stream index order.
std::vector<std::string> StreamTypes(const std::string& path);

}  // namespace wmf_test
