// Joins files directly, as the tool's direct road does, without the driver:
// direct_join <outfile> <infile> <infile> [<infile> ...]
#include <iostream>
#include <string>
#include <vector>

#include "direct/direct_concatenator.h"
#include "errors/exception.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: direct_join <outfile> <infile> <infile> [<infile> ...]\n";
        return 2;
    }
    auto wide = [](const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); };
    std::vector<std::wstring> inputs;
    for (int i = 2; i < argc; ++i) inputs.push_back(wide(argv[i]));
    try {
        CDirectConcatenator c;
        c.Init(inputs, wide(argv[1]));
        c.Run();
        c.CloseReaders();
    } catch (const Exception& e) {
        std::cerr << e;
        return 1;
    }
    return 0;
}
