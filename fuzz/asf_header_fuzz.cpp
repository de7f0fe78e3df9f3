// Feeds arbitrary bytes to the Header Object parser, in memory, and builds
// the media types of whatever streams it finds. Anything but a clean
// failure or a parsed header is a bug.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "runtime/asf/header_parser.h"
#include "runtime/asf/stream_media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rk::fuzz::Quiet();
    rk::asf::FileHeader header;
    std::string error;
    if (FAILED(rk::asf::ParseHeaderObject(rk::asf::Cursor(data, size), header, error))) return 0;
    for (const rk::asf::StreamProps& s : header.streams) {
        std::vector<BYTE> mt = rk::asf::MediaTypeFromStream(s);
        rk::asf::StreamProps back;
        if (const AM_MEDIA_TYPE* p = rk::asf::MediaTypeFixup(mt)) (void)rk::asf::StreamFromMediaType(*p, back);
    }
    (void)header.Duration();
    return 0;
}
