// Reads an ASF file and writes it again object by object, reporting the
// throughput in MB/s of input. Usage: asf_bench IN OUT [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/asf_streams.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: asf_bench IN OUT [repeats]\n");
        return 2;
    }
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    const double mb = static_cast<double>(std::ftell(f)) / (1024.0 * 1024.0);
    std::fclose(f);
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        if (FAILED(asf_test::Rewrite(argv[1], argv[2], error))) {
            std::fprintf(stderr, "asf_bench: %s\n", error.c_str());
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("asf read+rewrite: %.1f MB in %.4f s = %.0f MB/s (best of %d)\n", mb, best, mb / best, repeats);
    return 0;
}
