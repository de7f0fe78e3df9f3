// Feeds arbitrary bytes to the ASF reader as a file: open, read every object,
// rewind, seek, build media types. Anything but a clean error is a bug.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/asf/media_type.h"
#include "runtime/asf/reader.h"

namespace {

// The reader works on files; one scratch file per fuzzing process.
const std::string& ScratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/rk-asf-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        return std::string(name);
    }();
    return path;
}

void ReadAll(asf::Reader& r, int limit) {
    asf::MediaObject o;
    for (int i = 0; i < limit && r.ReadObject(o) == S_OK; ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    asf::Reader r;
    if (FAILED(r.Open(path))) return 0;
    for (const asf::StreamProps& s : r.Header().streams) {
        std::vector<BYTE> mt = asf::MediaTypeFromStream(s);
        asf::StreamProps back;
        if (const AM_MEDIA_TYPE* p = asf::MediaTypeFixup(mt)) (void)asf::StreamFromMediaType(*p, back);
    }
    ReadAll(r, 100000);
    (void)r.SeekTime(10'000'000);
    ReadAll(r, 100);
    (void)r.Rewind();
    ReadAll(r, 100);
    return 0;
}
