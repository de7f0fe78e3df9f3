// Feeds arbitrary bytes to the Header Object parser, in memory, and builds
// the media types of whatever streams it finds. Anything but a clean
// failure or a parsed header is a bug.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "runtime/asf/header_parser.h"
#include "runtime/asf/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rk::fuzz::Quiet();
    asf::FileHeader header;
    std::string error;
    if (FAILED(asf::ParseHeaderObject(asf::Cursor(data, size), header, error))) return 0;
    for (const asf::StreamProps& s : header.streams) {
        std::vector<BYTE> mt = asf::MediaTypeFromStream(s);
        asf::StreamProps back;
        if (const AM_MEDIA_TYPE* p = asf::MediaTypeFixup(mt)) (void)asf::StreamFromMediaType(*p, back);
    }
    (void)header.Duration();
    return 0;
}
