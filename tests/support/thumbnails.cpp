/*
 * Has ffmpeg write a file's pictures as headerless gray bytes to a scratch file, cuts those into
 * equal strings, one per picture, and averages over such strings to compare or measure them.
 */
#include "tests/support/thumbnails.h"

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/shell.h"

namespace rk::testsupport {

Thumbs DecodeThumbs(const std::string& path, const std::string& filters, const std::string& options) {
    Thumbs thumbs;
    const std::string raw = ScratchFor(path, ".thumbs");
    RunResult r = RunCaptured("ffmpeg -v error -y -i " + Quote(path) + " -an -vf " + Quote(filters + "scale=" +
                                  std::to_string(kThumbWidth) + ":" + std::to_string(kThumbHeight) + ",format=gray") +
                                  " " + options + " -f rawvideo " + Quote(raw),
                              raw);
    if (r.status != 0) return thumbs;
    const std::string bytes = ReadString(raw);
    // Picture n starts at byte n * 768 (32 * 24, one byte a pixel); an incomplete tail is dropped,
    // so 1600 bytes give two thumbnails.
    for (size_t at = 0; at + kThumbSize <= bytes.size(); at += kThumbSize) thumbs.push_back(bytes.substr(at, kThumbSize));
    return thumbs;
}

double ThumbDifference(const std::string& a, const std::string& b) {
    double sum = 0;
    // Both strings must hold at least kThumbSize bytes. The unsigned casts keep a level such as
    // 200 from reading as negative where char is signed.
    for (size_t i = 0; i < kThumbSize; ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    return sum / kThumbSize;
}

double ThumbLevel(const std::string& a) {
    double sum = 0;
    for (unsigned char v : a) sum += v;
    return sum / kThumbSize;
}

}  // namespace rk::testsupport
