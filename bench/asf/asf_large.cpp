// Writes a synthetic video-only ASF file of at least the given size (GiB) to
// check 64-bit sizes by hand. Usage: asf_large OUT GIB
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/asf/file_writer.h"
#include "tests/support/asf_streams.h"

// Pushes synthetic one-mebibyte frames through the ASF writer until the requested size is reached,
// then finishes the file. One HRESULT carries the first failure through configuring, opening,
// writing and finishing, so the later steps are skipped and a single exit reports the writer's
// last error.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: asf_large OUT GIB\n");
        return 2;
    }
    const double gib = std::atof(argv[2]);
    rk::asf::WriterConfig config;
    rk::asf::StreamProps s = asf_test::FakeVideo(1, 640, 480);
    s.avgTimePerFrame = 400000;  // 25 fps
    s.bufferSizeMs = 3000;
    config.streams.push_back(s);
    rk::asf::Writer w;
    HRESULT hr = w.Configure(config);
    if (SUCCEEDED(hr)) hr = w.Open(argv[1]);
    std::vector<std::uint8_t> frame(1 << 20);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31);
    const std::uint64_t target = static_cast<std::uint64_t>(gib * 1073741824.0);
    std::uint64_t written = 0;
    // Frames are written whole, so the total rounds up: 0.0015 GiB gives a target of 1610612
    // bytes, which takes two frames or 2097152 bytes.
    for (std::int64_t n = 0; SUCCEEDED(hr) && written < target; ++n, written += frame.size()) {
        frame[0] = static_cast<std::uint8_t>(n);
        // Times count 100 ns units, so n * 400000 steps by 40 ms and the flag is true once a
        // second.
        hr = w.WriteObject(1, n * 400000, 400000, n % 25 == 0, frame.data(), frame.size());
    }
    if (SUCCEEDED(hr)) hr = w.Finish();
    if (FAILED(hr)) {
        std::fprintf(stderr, "asf_large: 0x%08x %s\n", static_cast<unsigned>(hr), w.LastError().c_str());
        return 1;
    }
    std::printf("wrote %llu bytes of samples\n", static_cast<unsigned long long>(written));
    return 0;
}
