// Test media made at test time by Debian's ffmpeg, in a temporary folder
// that lives as long as the test program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace rk::dshow::test {

inline std::filesystem::path ClipDir() {
    static const rk::testsupport::TempDir dir;
    return dir.Path();
}

// Runs ffmpeg with the given arguments to make `name`; the path, or empty
// when ffmpeg failed. Each clip is made once per program.
inline std::string MakeClip(const std::string& name, const std::string& args) {
    std::filesystem::path path = ClipDir() / name;
    if (!std::filesystem::exists(path)) {
        if (!rk::testsupport::Ffmpeg(args + " " + rk::testsupport::Quote(path.string()))) return {};
    }
    return path.string();
}

// 2 s of 160x120 WMV2 video at 15 fps and WMA2 stereo at 22050 Hz.
inline std::string WmvClip() {
    return MakeClip("av.wmv",
                    "-f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i sine=frequency=440:sample_rate=22050 "
                    "-t 2 -c:v wmv2 -b:v 200k -c:a wmav2 -ac 2 -b:a 64k");
}

// 10 s of 64x48 WMV2 at 10 fps and WMA2 mono at 8000 Hz, tiny so that it
// is made and decoded quickly.
inline std::string LongWmvClip() {
    return MakeClip("long.wmv",
                    "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 "
                    "-t 10 -c:v wmv2 -b:v 50k -c:a wmav2 -ac 1 -b:a 24k");
}

// 2 s of WMA2 mono at 16000 Hz, no video.
inline std::string WmaClip() {
    return MakeClip("audio.wma", "-f lavfi -i sine=frequency=300:sample_rate=16000 -t 2 -c:a wmav2 -ac 1 -b:a 32k");
}

// 2 s of 176x144 MPEG-4 video at 10 fps and AAC mono at 44100 Hz in MP4.
inline std::string Mp4Clip() {
    return MakeClip("av.mp4",
                    "-f lavfi -i testsrc=size=176x144:rate=10 -f lavfi -i sine=frequency=500:sample_rate=44100 "
                    "-t 2 -c:v mpeg4 -c:a aac -ac 1");
}

// 1 s of 96x64 MJPEG video at 10 fps with uncompressed sound of the given
// ffmpeg PCM codec (pcm_u8, pcm_s24le, pcm_f32le, ...) in AVI.
inline std::string PcmAviClip(const std::string& pcm, int channels) {
    return MakeClip("pcm_" + pcm + "_" + std::to_string(channels) + ".avi",
                    "-f lavfi -i testsrc=size=96x64:rate=10 -f lavfi -i sine=frequency=440:sample_rate=32000 "
                    "-t 1 -c:v mjpeg -c:a " + pcm + " -ac " + std::to_string(channels));
}
inline std::string U8AviClip() { return PcmAviClip("pcm_u8", 1); }
inline std::string S24AviClip() { return PcmAviClip("pcm_s24le", 2); }
inline std::string F32AviClip() { return PcmAviClip("pcm_f32le", 2); }
inline std::string F64SixChannelAviClip() { return PcmAviClip("pcm_f64le", 6); }

// The first `percent` of another clip's bytes.
inline std::string Truncated(const std::string& source, int percent, const std::string& name) {
    std::string path = (ClipDir() / name).string();
    std::vector<unsigned char> bytes = rk::testsupport::ReadAll(source);
    bytes.resize(bytes.size() * static_cast<size_t>(percent) / 100);
    rk::testsupport::WriteAll(path, bytes);
    return path;
}

// Another clip with the bytes from `fromPercent` to `toPercent` of its
// length overwritten by a fixed pseudo-random pattern.
inline std::string Scrambled(const std::string& source, int fromPercent, int toPercent, const std::string& name) {
    std::string path = (ClipDir() / name).string();
    std::vector<unsigned char> bytes = rk::testsupport::ReadAll(source);
    unsigned state = 12345;
    for (size_t i = bytes.size() * fromPercent / 100; i < bytes.size() * toPercent / 100; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(state >> 16);
    }
    rk::testsupport::WriteAll(path, bytes);
    return path;
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace rk::dshow::test
