// The real sample files and what code other than ours says of them:
// ffprobe's packets and streams, ffmpeg's decode, and the few header and
// index fields the checks need, read here from the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/asf_layout.h"

namespace rk::samples {

// REELKNIT_SAMPLES, else ../shared/samples beside the sources; empty when
// that is not a folder.
std::string Folder();
// The ASF files in the folder (.wma, .wmv, .asf), sorted by name.
std::vector<std::string> Files();
// The name without its folder.
std::string Name(const std::string& path);

struct Packet {
    int stream = 0;
    bool bHasTime = false;
    double time = 0;  // seconds, as ffprobe gives it (the preroll taken off)
    long long pos = -1;
    long long size = 0;
    bool bKey = false;
    std::string hash;
};
std::vector<Packet> Packets(const std::string& path);
// The packets of one stream, in file order.
std::vector<Packet> Of(const std::vector<Packet>& packets, int stream);

struct Stream {
    int index = 0;
    std::string type;  // "audio", "video", ...
    std::string codec;
    int rate = 0;          // audio: samples per second
    long long bitRate = 0; // bits per second, 0 when unknown
    double frameRate = 0;  // video: average pictures per second, 0 when unknown
    bool bAttachedPicture = false;  // made by ffprobe from the header's picture tags, no stream of the file
};
std::vector<Stream> Streams(const std::string& path);
// The file's own streams, without attached pictures.
std::vector<Stream> MediaStreams(const std::string& path);

// The end of the file's content by code other than ours: where ffmpeg's
// decoded sound of each stream ends (its first packet's time plus the
// samples it decodes) and where each stream's last packet starts, the
// latest of these.
double ContentEnd(const std::string& path);
// The longest a stream's last sample may last past that end: a codec frame
// of sound, a picture's frame time, or for a constant-rate sound codec
// without frames of its own, its last packet at the byte rate.
double FrameAllowance(const std::string& path);

// The header and index fields, read from the bytes by the test support.
using rk::testsupport::CutShort;
using rk::testsupport::FileFields;
using rk::testsupport::ReadFields;
using rk::testsupport::ReadTimeIndex;
using rk::testsupport::TimeIndex;

}  // namespace rk::samples
