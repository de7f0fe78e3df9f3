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

}  // namespace rk::testsupport
