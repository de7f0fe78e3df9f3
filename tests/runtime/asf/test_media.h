// Test media made with Debian's ffmpeg into a per-test temporary folder, and
// ffprobe/ffmpeg queries that check files independently of our code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace asf_test {

using namespace rk::testsupport;

// One clip recipe: encoders as ffmpeg names them ("" for none).
struct ClipSpec {
    const char* name;
    const char* videoCodec;
    const char* audioCodec;
    const char* muxerOptions = "";
    bool bPipe = false;  // written to a pipe: ffmpeg cannot patch the totals
};

inline void PrintTo(const ClipSpec& spec, std::ostream* os) { *os << spec.name; }

// The recipes the suite covers: each ASF encoder, audio-only, video-only and both.
const std::vector<ClipSpec>& AllClips();
// Muxer variants for the reader: other packet sizes, unpatched totals.
const std::vector<ClipSpec>& MuxerVariantClips();

// Makes a 2-second clip (160x120 at 15 fps, 22050 Hz mono) at path; true on success.
bool MakeClip(const ClipSpec& spec, const std::string& path, double seconds = 2.0);

struct ProbePacket {
    int streamIndex = 0;
    long long ptsMs = 0;
    long long size = 0;
    bool bKey = false;
};
std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& extraArgs = "");

// "key=value" lines of ffprobe -show_entries for the given section entries.
std::string Probe(const std::string& path, const std::string& entries);

// The data hash lines of ffmpeg -f framemd5 (comment lines dropped).
std::string FrameMd5(const std::string& path);

}  // namespace asf_test
