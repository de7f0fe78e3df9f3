// Cuts media objects into payloads of fixed-size data packets: several
// payloads per packet, objects fragmented across packets, padding, and
// non-decreasing send times. Finished packets go to a sink.
#pragma once

#include <functional>
#include <vector>

#include "platform/types.h"

namespace rk::asf {

class Packetizer {
public:
    // Receives finished packets, several at a time: the first cb bytes of
    // block (a multiple of packetSize). The sink may take the block over and
    // leave another buffer in its place, which the packetizer fills next.
    using Sink = std::function<HRESULT(std::vector<std::uint8_t>& block, std::size_t cb)>;

    // Per object, the packets it occupies (for the index).
    struct Placement {
        std::uint64_t firstPacket = 0;
        std::uint64_t lastPacket = 0;
    };

    static constexpr std::size_t kPacketHeaderSize = 14;
    static constexpr std::size_t kPayloadHeaderSize = 17;

    Packetizer(std::uint32_t packetSize, Sink sink);

    // The longest payload extension data that fits the replicated data's length byte.
    static constexpr std::size_t kMaxExtensions = 255 - 8;

    // presentationTimeMs includes the preroll; sendTimeMs is the object's
    // presentation time without it. The extension bytes (at most
    // kMaxExtensions) follow the object size and time in every payload.
    HRESULT AddObject(std::uint8_t streamNumber, std::uint8_t objectNumber, std::uint32_t presentationTimeMs,
                      std::uint32_t sendTimeMs, bool bKeyFrame, const std::uint8_t* pData, std::uint32_t cbData,
                      Placement& placement, const std::uint8_t* pExtensions = nullptr, std::size_t cbExtensions = 0);
    // Finishes the packet in progress, if any, and hands all packets to the sink.
    HRESULT Flush();

    std::uint64_t PacketsWritten() const { return m_packets; }

private:
    void StartPacket();
    HRESULT FinishPacket();

    std::uint32_t m_packetSize;
    Sink m_sink;
    std::vector<std::uint8_t> m_block;  // finished packets not yet sunk, then the open one
    std::size_t m_blockPackets = 1;     // capacity of m_block in packets
    std::size_t m_inBlock = 0;          // finished packets in m_block
    std::uint8_t* m_packet = nullptr;   // the open packet, inside m_block
    bool m_bOpen = false;
    std::size_t m_used = 0;
    unsigned m_payloads = 0;
    std::uint32_t m_sendTime = 0;  // earliest send time of the objects in this packet
    std::uint32_t m_lastSendTime = 0;
    std::uint64_t m_packets = 0;
};

}  // namespace rk::asf
