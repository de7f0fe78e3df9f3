// Test media made by Debian's ffmpeg, and independent checks of outputs
// with ffprobe/ffmpeg.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "tests/support/files.h"

namespace rk::testsupport {

struct RunResult {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a shell command with its output captured in files next to `scratch`.
RunResult RunCaptured(const std::string& command, const std::string& scratch);

// ffmpeg with the given arguments (inputs, codecs) writing `path`; true when it worked.
bool MakeMedia(const std::string& args, const std::string& path);

// The container's duration in seconds as ffprobe gives it, -1 on failure.
double ProbeDuration(const std::string& path);

// One line per stream: "type codec width height rate channels".
std::vector<std::string> ProbeStreams(const std::string& path);

// Mean luma of each picture, decoded by ffmpeg at `fps` pictures per second.
std::vector<double> DecodeLuma(const std::string& path, int fps);

// Mono 16-bit sound at `rate`, decoded by ffmpeg.
std::vector<std::int16_t> DecodeSound(const std::string& path, int rate);

// Root mean square of samples [from, to).
double Rms(const std::vector<std::int16_t>& s, size_t from, size_t to);

}  // namespace rk::testsupport

// GoogleTest offers these on Windows only.
#ifndef ASSERT_HRESULT_SUCCEEDED
#define ASSERT_HRESULT_SUCCEEDED(e) ASSERT_TRUE(SUCCEEDED(e)) << #e
#define EXPECT_HRESULT_SUCCEEDED(e) EXPECT_TRUE(SUCCEEDED(e)) << #e
#define EXPECT_HRESULT_FAILED(e) EXPECT_TRUE(FAILED(e)) << #e
#endif
