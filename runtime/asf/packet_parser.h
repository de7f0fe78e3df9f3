// Parsing of one Data Object packet into its payloads.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace rk::asf {

struct Payload {
    std::uint8_t streamNumber = 0;
    bool bKeyFrame = false;
    std::uint32_t objectNumber = 0;
    std::uint32_t offset = 0;      // of this fragment in its media object
    std::uint32_t objectSize = 0;  // of the whole media object
    std::uint32_t presentationTimeMs = 0;  // includes the preroll
    const std::uint8_t* pExtensions = nullptr;  // replicated data after size and time
    std::uint32_t cbExtensions = 0;
    const std::uint8_t* pData = nullptr;
    std::uint32_t cbData = 0;
};

struct PacketInfo {
    std::uint32_t sendTimeMs = 0;
    std::uint16_t durationMs = 0;
    std::uint32_t packetLength = 0;  // bytes used, padding included
    std::vector<Payload> payloads;   // sub-payloads of compressed payloads expanded
};

// Parses the packet in p[0..cb) (cb = the file's packet size). The payloads
// point into p. packetOffset is for messages.
HRESULT ParsePacket(const std::uint8_t* p, std::size_t cb, std::uint64_t packetOffset, PacketInfo& info, std::string& error);

}  // namespace rk::asf
