/*
 * Builds ffmpeg and ffprobe command lines, runs them through the shared test support helpers and
 * turns their text output into values that tests can compare. MakeClip turns one recipe into a
 * file; the probing functions then read a file back with the external tools. The recipe lists are
 * built on first use and returned by reference, and they are the only state kept between calls.
 */
#include "test_media.h"

#include <cstdio>
#include <sstream>

namespace asf_test {

const std::vector<ClipSpec>& AllClips() {
    static const std::vector<ClipSpec> clips = {
        {"wmv1", "wmv1", ""},
        {"wmv2", "wmv2", ""},
        {"msmpeg4", "msmpeg4", ""},
        {"wmav1", "", "wmav1"},
        {"wmav2", "", "wmav2"},
        {"wmv2_wmav2", "wmv2", "wmav2"},
        {"wmv1_wmav1", "wmv1", "wmav1"},
        {"msmpeg4_wmav2", "msmpeg4", "wmav2"},
    };
    return clips;
}

const std::vector<ClipSpec>& MuxerVariantClips() {
    static const std::vector<ClipSpec> clips = {
        {"wmv2_wmav2_piped", "wmv2", "wmav2", "", true},
        {"wmv2_packets512", "wmv2", "", "-packet_size 512"},
        {"wmv1_wmav2_packets20000", "wmv1", "wmav2", "-packet_size 20000"},
        {"msmpeg4_wmav1_packets100", "msmpeg4", "wmav1", "-packet_size 100"},
    };
    return clips;
}

bool MakeClip(const ClipSpec& spec, const std::string& path, double seconds) {
    const std::string t = std::to_string(seconds);
    std::string args;
    // An empty codec name leaves out both the input and its encoder options. All inputs are named
    // before any -c option, since ffmpeg applies options to the next file on the command line.
    if (*spec.videoCodec) args += " -f lavfi -i testsrc=size=160x120:rate=15:duration=" + t;
    if (*spec.audioCodec) args += " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + t;
    if (*spec.videoCodec) args += std::string(" -c:v ") + spec.videoCodec + " -b:v 200k";
    if (*spec.audioCodec) args += std::string(" -c:a ") + spec.audioCodec + " -b:a 32k";
    args += std::string(" ") + spec.muxerOptions + " -f asf ";
    // Going through cat makes ffmpeg's output a pipe it cannot seek in. Its messages are discarded
    // there, as standard output carries the clip.
    args += spec.bPipe ? "- 2>/dev/null | cat > " + Quote(path) : Quote(path) + " 2>&1";
    return rk::testsupport::Ffmpeg(args);
}

std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& extraArgs) {
    std::vector<ProbePacket> packets;
    std::istringstream in(Run("ffprobe -v error " + extraArgs + " -show_entries packet=stream_index,pts,size,flags -of csv=p=0 " +
                              Quote(path)));
    std::string line;
    while (std::getline(in, line)) {
        ProbePacket p;
        char flags[8] = {};
        // A line counts only if all four fields parse, so a packet whose time is printed as N/A is
        // dropped. The width 7 leaves room for the terminator in flags[8].
        if (std::sscanf(line.c_str(), "%d,%lld,%lld,%7s", &p.streamIndex, &p.ptsMs, &p.size, flags) == 4) {
            p.bKey = flags[0] == 'K';
            packets.push_back(p);
        }
    }
    return packets;
}

std::string Probe(const std::string& path, const std::string& entries) {
    return Run("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + Quote(path));
}

std::string FrameMd5(const std::string& path) {
    std::string out;
    for (const std::string& line : rk::testsupport::FrameMd5Lines(path)) out += line + "\n";
    return out;
}

}  // namespace asf_test
