// What reading an ASF file's structure yields, before any packet is read
// for its samples: the header, the Data Object's bounds, the index objects
// after the data and the length the last packets hold. It does not change
// once made, so readers of the same unchanged file may share one.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/asf/asf_file.h"

namespace rk::io {
class InputFile;
}  // namespace rk::io

namespace rk::asf {


struct ParsedFile {
    FileHeader header;            // with the index objects and the estimated length
    std::uint64_t dataStart = 0;  // first packet
    std::uint64_t dataEnd = 0;    // end of the packets
    bool bSizeTrusted = false;    // dataEnd comes from the Data Object's size
    std::uint32_t packetSize = 0;
};

// Reads the Header Object, the Data Object's header, the index objects
// after the data (a damaged index is dropped) and the last packets for the
// length. On failure `error` says what and where (offsets in the file).
HRESULT ParseFile(io::InputFile& file, ParsedFile& parsed, std::string& error);

// How many files ParseFile has read in this process (each call counts):
// what opening files cost beyond their descriptors, for tests and probes.
std::uint64_t HeaderParses();

}  // namespace rk::asf
