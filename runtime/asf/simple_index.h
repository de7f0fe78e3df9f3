// Collects the key frames of one stream into index entries: entry i names
// the packets of the last key frame presented at or before i * interval
// (times including the preroll), or of the first key frame. Video streams
// are written as Simple Index objects; sound-only files get one time-based
// Index Object over their streams, as Windows-written audio files have.
#pragma once

#include <vector>

#include "runtime/asf/asf_file.h"

namespace rk::asf {

class SimpleIndexBuilder {
public:
    static constexpr std::uint64_t kInterval = 10'000'000;  // one second

    void AddKeyFrame(std::uint64_t presentationTime100ns, std::uint64_t firstPacket, std::uint64_t lastPacket);
    // Completes the entries up to endTime100ns and appends the object to out.
    void Write(const GUID& fileId, std::uint64_t endTime100ns, std::vector<std::uint8_t>& out);

    // One Index Object over the given streams (number and builder), each
    // entry the offset of its key frame's first packet from the Data
    // Object's first packet; completes each builder's entries first.
    struct Indexed {
        std::uint16_t streamNumber;
        SimpleIndexBuilder* pBuilder;
    };
    static void WriteIndexObject(const std::vector<Indexed>& streams, std::uint32_t packetSize,
                                 std::uint64_t endTime100ns, std::vector<std::uint8_t>& out);

    // A Simple Index with no entries and no interval.
    static void WriteEmpty(const GUID& fileId, std::vector<std::uint8_t>& out);

private:
    void Complete(std::uint64_t endTime100ns);

    std::vector<SimpleIndexEntry> m_entries;
    SimpleIndexEntry m_current;
    bool m_bHaveCurrent = false;
};

}  // namespace rk::asf
