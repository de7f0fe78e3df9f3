// Collects the key frames of one video stream into Simple Index entries:
// entry i names the packets of the last key frame presented at or before
// i * interval (times including the preroll), or of the first key frame.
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

private:
    std::vector<SimpleIndexEntry> m_entries;
    SimpleIndexEntry m_current;
    bool m_bHaveCurrent = false;
};

}  // namespace rk::asf
