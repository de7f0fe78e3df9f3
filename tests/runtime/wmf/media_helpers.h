// Clips made by Debian's ffmpeg into a temporary folder, and ffmpeg/ffprobe
// queries that judge outputs independently of the code under test.
#pragma once

#include <string>
#include <vector>

namespace wmf_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A WMV2+WMA2 clip (testsrc and a sine) of the given frame size and length;
// extra ffmpeg output options may follow (e.g. "-map 1 -map 0").
bool MakeClip(const std::string& path, double seconds = 2.0, const std::string& size = "160x120",
              const std::string& extra = "");

std::string Run(const std::string& command, int* exitCode = nullptr);
std::string Quote(const std::string& s);

// One packet as ffmpeg's framemd5 muxer lists it (stream copy).
struct Packet {
    int stream = 0;
    long long pts = 0;
    long long size = 0;
    std::string hash;
};
std::vector<Packet> FramePackets(const std::string& path);

std::vector<unsigned char> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace wmf_test
