// Test clips made by Debian's ffmpeg in a temporary folder, and ffprobe
// queries that check results independently of the code under test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace codec::test {

// A fresh folder under the system temp dir, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs `ffmpeg -v error -y <args>`; true when it exits 0.
bool Ffmpeg(const std::string& args);
// Standard output of a shell command, or empty on failure.
std::string Capture(const std::string& command);

// Frames ffprobe decodes from the first video stream.
long long ProbeVideoFrames(const std::string& path);
// Samples per channel ffprobe decodes from the first audio stream.
long long ProbeAudioSamples(const std::string& path);
// Time of the first decoded frame of the first video ('v') or audio ('a')
// stream, in 100-ns units from the file's start time as ffprobe gives it.
long long ProbeFirstFrameTime(const std::string& path, char kind);
// Whole decode through ffmpeg: the error text it prints (empty = clean).
std::string FfmpegDecodeErrors(const std::string& path);

std::vector<unsigned char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace codec::test
