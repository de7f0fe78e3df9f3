// Test clips made by Debian's ffmpeg in a temporary folder, and ffprobe
// queries that check results independently of the code under test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace rk::codec::test {

using namespace rk::testsupport;

// Standard output of a shell command, or empty on failure.
std::string Capture(const std::string& command);

// Frames ffprobe decodes from the first video stream.
long long ProbeVideoFrames(const std::string& path);
// Samples per channel ffprobe decodes from the first audio stream.
long long ProbeAudioSamples(const std::string& path);
// Time of the first decoded frame of the first video ('v') or audio ('a')
// stream, in 100-ns units from the file's start time as ffprobe gives it.
long long ProbeFirstFrameTime(const std::string& path, char kind);

}  // namespace rk::codec::test
