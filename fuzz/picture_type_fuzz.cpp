// Feeds arbitrary bytes to the picture-header reader: the first four are the
// FOURCC of the stream's subtype (as the file names it, any case), the next
// gives the length of the codec's private data that follows, and the rest is
// one compressed picture. Each part is copied into a buffer of its own size,
// so that a read past its end is caught. A reader must answer without
// reading outside what it was given, and answer the same twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mediatypes.h"
#include "runtime/base/picture_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const auto c = [data](int i) { return static_cast<char>(data[i]); };
    const DWORD fourcc = MAKEFOURCC(c(0), c(1), c(2), c(3));
    const std::size_t extraSize = std::min<std::size_t>(data[4], size - 5);
    const std::vector<BYTE> extra(data + 5, data + 5 + extraSize);
    const std::vector<BYTE> sample(data + 5 + extraSize, data + size);

    const auto headers = rk::base::PictureHeaders::For(MediaSubtypeFromFourCC(fourcc), extra);
    if (!headers) return 0;
    if (headers->Kind(sample) != headers->Kind(sample)) std::abort();
    return 0;
}
