// Inputs for the recompression tests, made by ffmpeg once per test binary:
// different frame sizes, codecs (wmv2, wmv1, msmpeg4), sound rates and
// channels, an audio-only .wma, and non-ASF containers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/support/media.h"

namespace rk::testsupport {

// Generates the media that the tests share and maps each clip's name to its full path. The
// constructor hands every table entry to MakeMedia and records the ones that succeed. SharedInputs
// builds the single instance on first use and keeps it for the rest of the process, so tests also
// write their own files into dir and need distinct names there.
struct Inputs {
    TempDir dir;
    // Holds only clips that were made. Looking up a missing one with [] inserts an empty path, so
    // a test for presence with count must come before it.
    std::map<std::string, std::string> path;

    Inputs() {
        // Each entry is a file name and the ffmpeg arguments without the output; the name's
        // extension selects the container. Adjacent literals are joined as they stand, hence the
        // space that ends a broken line.
        const std::pair<const char*, const char*> clips[] = {
            {"a.wmv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
                      "sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k"},
            {"b.wmv", "-f lavfi -i testsrc2=size=176x144:rate=15:duration=1.5 -f lavfi -i "
                      "sine=frequency=660:sample_rate=22050:duration=1.5 -ac 1 -c:v wmv1 -c:a wmav2 -b:a 32k"},
            {"c.wma", "-f lavfi -i sine=frequency=880:sample_rate=32000:duration=1 -ac 2 -c:a wmav2 -b:a 48k"},
            {"d.wmv", "-f lavfi -i smptebars=size=160x120:rate=25:duration=1 -f lavfi -i "
                      "sine=frequency=330:sample_rate=48000:duration=1 -ac 2 -c:v msmpeg4 -c:a wmav2"},
            {"e.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                      "sine=frequency=500:sample_rate=44100:duration=1 -c:v mpeg4 -c:a aac"},
            {"f.avi", "-f lavfi -i testsrc=size=128x96:rate=20:duration=1 -f lavfi -i "
                      "sine=frequency=500:sample_rate=16000:duration=1 -c:v mjpeg -c:a pcm_s16le"},
            {"g.wma", "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 -c:a wmav2"},
            // Uncompressed sound of other layouts than 16-bit.
            {"u8.avi", "-f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i "
                       "sine=frequency=500:sample_rate=22050:duration=1 -c:v mjpeg -c:a pcm_u8"},
            {"s24.avi", "-f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i "
                        "sine=frequency=500:sample_rate=48000:duration=1 -ac 2 -c:v mjpeg -c:a pcm_s24le"},
            {"f32.avi", "-f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i "
                        "sine=frequency=500:sample_rate=44100:duration=1 -ac 2 -c:v mjpeg -c:a pcm_f32le"},
            // Long enough for more than one key-frame interval, small and fast.
            {"long1.wmv", "-f lavfi -i testsrc2=size=96x64:rate=30:duration=3.5 -f lavfi -i "
                          "sine=frequency=440:sample_rate=44100:duration=3.5 -c:v wmv2 -c:a wmav2"},
            {"long2.wmv", "-f lavfi -i mandelbrot=size=96x64:rate=25,trim=duration=3.5 -f lavfi -i "
                          "sine=frequency=660:sample_rate=48000:duration=3.5 -c:v msmpeg4 -c:a wmav2"},
        };
        for (auto& [name, args] : clips) {
            std::string p = dir / name;
            // A clip that cannot be made is left out and the rest are still tried, so only tests
            // that need it are affected.
            if (MakeMedia(args, p)) path[name] = p;
        }
    }
};

inline Inputs& SharedInputs() {
    // Being local to an inline function, this is one object for the whole binary, and tests that
    // never call it do not wait for ffmpeg.
    static Inputs inputs;
    return inputs;
}

}  // namespace rk::testsupport
