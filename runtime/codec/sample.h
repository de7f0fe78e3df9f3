// Units of data that pass through the codecs: uncompressed frames and
// compressed packets, both timed in 100-ns units.
#pragma once

#include <vector>

#include "platform/types.h"

namespace rk::codec {

// Uncompressed audio or video in the layout of the output media type (for
// RGB: bottom-up rows with DIB stride; for PCM: interleaved samples).
struct Frame {
    std::vector<BYTE> data;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool keyFrame = true;
    // Audio: samples per channel in data; video: 0.
    size_t samples = 0;
};

// A compressed sample. `stream` is the demuxer's stream index (0 elsewhere).
struct Packet {
    std::vector<BYTE> data;
    int stream = 0;
    REFERENCE_TIME start = 0;     // presentation time
    REFERENCE_TIME duration = 0;  // 0 when unknown
    bool keyFrame = false;
    bool hasTime = true;          // false when the container gave none
    bool discontinuity = false;   // follows a gap in the stream (ASF marks it)
    // Audio: decoded samples to drop at the start (encoder priming) and at
    // the end (padding) of this packet, as the container marks them.
    unsigned skipStart = 0;
    unsigned skipEnd = 0;
};

}  // namespace rk::codec
