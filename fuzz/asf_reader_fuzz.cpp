// Feeds arbitrary bytes, in memory, to the ASF reader as a whole file:
// open, read every object, seek, rewind, read again. Every read must
// advance or end: the loop may not run more often than the file has bytes,
// and after the end the end stays.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "runtime/asf/file_reader.h"

namespace {

void ReadToTheEnd(rk::asf::Reader& r, std::size_t size) {
    rk::asf::MediaObject o;
    std::size_t n = 0;
    while (r.ReadObject(o) == S_OK)
        if (++n > size) rk::fuzz::Runaway("more objects than bytes");
    if (r.ReadObject(o) == S_OK) rk::fuzz::Runaway("an object after the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rk::fuzz::Quiet();
    rk::asf::Reader r;
    if (FAILED(r.OpenMemory(data, size, "fuzz input"))) return 0;
    (void)r.Header().Duration();
    ReadToTheEnd(r, size);
    (void)r.SeekTime(10'000'000);
    ReadToTheEnd(r, size);
    (void)r.Rewind();
    ReadToTheEnd(r, size);
    return 0;
}
