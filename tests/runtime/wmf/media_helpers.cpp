/*
 * Runs ffmpeg and ffprobe as commands and turns what they print into plain values, so that a test
 * has a small clip, its packets and its stream types to compare results with.
 */
#include "media_helpers.h"

#include <cstdio>

namespace wmf_test {

bool MakeClip(const std::string& path, double seconds, const std::string& size, const std::string& extra) {
    const std::string t = std::to_string(seconds);
    return rk::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=15:duration=" + t +
                                   " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + t +
                                   " -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k " + extra + " -f asf " + Quote(path) +
                                   " 2>&1");
}

// A framemd5 line reads stream, dts, pts, duration, size, hash. Lines where not all six fields
// convert are left out, and dts is parsed just to reach the fields behind it.
std::vector<Packet> FramePackets(const std::string& path) {
    std::vector<Packet> packets;
    for (const std::string& line : rk::testsupport::FrameMd5Lines(path)) {
        Packet p;
        long long dts = 0;
        char hash[64] = {};
        if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %lld, %63s", &p.stream, &dts, &p.pts, &p.duration, &p.size,
                        hash) == 6) {
            p.hash = hash;
            packets.push_back(p);
        }
    }
    return packets;
}

std::vector<std::string> StreamTypes(const std::string& path) {
    std::vector<std::string> types;
    std::string text = Run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quote(path));
    // Empty lines are skipped, and a last line without a newline still counts because end falls
    // back to the text's size: "video\naudio" gives two entries.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) types.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return types;
}

}  // namespace wmf_test
