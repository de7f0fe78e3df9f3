// ffmpeg's own view of a file, to check what our code reads or writes.
#pragma once

#include <string>
#include <vector>

namespace rk::testsupport {

// The packet lines of `ffmpeg -f framemd5` over a stream copy of every
// stream (comment lines dropped): "stream, dts, pts, duration, size, hash".
std::vector<std::string> FrameMd5Lines(const std::string& path);

// What ffmpeg prints while decoding the whole file, plus its exit status
// when it fails; empty for a clean decode.
std::string DecodeErrors(const std::string& path);

// One frame of sound as ffmpeg decodes it: its time and its length.
struct DecodedFrame {
    double start = 0;  // seconds
    double end = 0;    // start plus its samples at its rate
    long long samples = 0;
};
// The frames of the file's first audio stream, in decoding order.
std::vector<DecodedFrame> DecodedAudioFrames(const std::string& path);

}  // namespace rk::testsupport
