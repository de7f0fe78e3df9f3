#include "runtime/asf/packetizer.h"

#include <algorithm>
#include <cstring>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {
namespace {

constexpr std::uint8_t kEcFlags = kEcPresent | 2;  // two bytes of error-correction data, zero
// Multiple payloads, padding length as a WORD, no packet length or sequence.
constexpr std::uint8_t kLengthTypeFlags = kLtMultiplePayloads | (2 << kLtPaddingShift);
// Replicated data length BYTE, offset DWORD, object number BYTE, stream number BYTE.
constexpr std::uint8_t kPropertyFlags = (1 << kPfReplicatedShift) | (3 << kPfOffsetShift) | (1 << kPfObjectNumberShift) |
                                        (1 << kPfStreamNumberShift);
constexpr std::uint8_t kPayloadLengthWord = 2 << kPayloadLengthShift;
constexpr unsigned kMaxPayloads = kPayloadCountMask;
// Fragments smaller than this are not worth a payload header; the packet is closed instead.
constexpr std::size_t kMinFragment = 32;
// Packets go to the sink in blocks of about this size, so that they are written without another copy.
constexpr std::size_t kBlockBytes = 1 << 20;

}  // namespace

Packetizer::Packetizer(std::uint32_t packetSize, Sink sink) : m_packetSize(packetSize), m_sink(std::move(sink)) {
    m_blockPackets = std::max<std::size_t>(1, kBlockBytes / packetSize);
    m_block.resize(m_blockPackets * packetSize);
}

void Packetizer::StartPacket() {
    m_block.resize(m_blockPackets * m_packetSize);  // a buffer the sink left may be of any size
    m_packet = m_block.data() + m_inBlock * m_packetSize;
    std::memset(m_packet, 0, kPacketHeaderSize);
    m_packet[0] = kEcFlags;
    m_packet[3] = kLengthTypeFlags;
    m_packet[4] = kPropertyFlags;
    m_used = kPacketHeaderSize;
    m_payloads = 0;
    m_bOpen = true;
}

HRESULT Packetizer::FinishPacket() {
    const std::uint32_t sendTime = std::max(m_sendTime, m_lastSendTime);
    std::memset(m_packet + m_used, 0, m_packetSize - m_used);
    StoreLe(&m_packet[5], m_packetSize - m_used, 2);  // padding
    StoreLe(&m_packet[7], sendTime, 4);
    StoreLe(&m_packet[11], 0, 2);  // duration
    m_packet[13] = static_cast<std::uint8_t>(m_payloads | kPayloadLengthWord);
    m_bOpen = false;
    m_lastSendTime = sendTime;
    ++m_packets;
    if (++m_inBlock < m_blockPackets) return S_OK;
    m_inBlock = 0;
    return m_sink(m_block, m_blockPackets * m_packetSize);
}

HRESULT Packetizer::AddObject(std::uint8_t streamNumber, std::uint8_t objectNumber, std::uint32_t presentationTimeMs,
                              std::uint32_t sendTimeMs, bool bKeyFrame, const std::uint8_t* pData, std::uint32_t cbData,
                              Placement& placement, const std::uint8_t* pExtensions, std::size_t cbExtensions) {
    if (cbExtensions > kMaxExtensions) return E_INVALIDARG;
    const std::size_t header = kPayloadHeaderSize + cbExtensions;
    std::uint32_t offset = 0;
    bool bFirst = true;
    do {
        if (!m_bOpen) StartPacket();
        const std::size_t space = m_packetSize - m_used;
        const std::size_t left = cbData - offset;
        // An empty packet that cannot take this payload never will.
        if (m_payloads == 0 && space < header + std::min(left, kMinFragment)) return E_INVALIDARG;
        if (m_payloads == kMaxPayloads || space < header + std::min(left, kMinFragment)) {
            HRESULT hr = FinishPacket();
            if (FAILED(hr)) return hr;
            continue;
        }
        const std::size_t n = std::min(left, space - header);
        std::uint8_t* p = &m_packet[m_used];
        p[0] = static_cast<std::uint8_t>((streamNumber & kStreamNumberMask) | (bKeyFrame ? kPayloadKeyFrame : 0));
        p[1] = objectNumber;
        StoreLe(p + 2, offset, 4);
        // Replicated data: object size, presentation time, extension data.
        p[6] = static_cast<std::uint8_t>(8 + cbExtensions);
        StoreLe(p + 7, cbData, 4);
        StoreLe(p + 11, presentationTimeMs, 4);
        if (cbExtensions) std::memcpy(p + 15, pExtensions, cbExtensions);
        StoreLe(p + 15 + cbExtensions, n, 2);
        if (n) std::memcpy(p + header, pData + offset, n);
        if (m_payloads == 0 || sendTimeMs < m_sendTime) m_sendTime = sendTimeMs;
        m_used += header + n;
        ++m_payloads;
        if (bFirst) placement.firstPacket = m_packets;
        placement.lastPacket = m_packets;
        bFirst = false;
        offset += static_cast<std::uint32_t>(n);
    } while (offset < cbData);
    return S_OK;
}

HRESULT Packetizer::Flush() {
    if (m_bOpen && m_payloads > 0) {
        HRESULT hr = FinishPacket();
        if (FAILED(hr)) return hr;
    }
    m_bOpen = false;
    const std::size_t n = m_inBlock;
    m_inBlock = 0;
    return n ? m_sink(m_block, n * m_packetSize) : S_OK;
}

}  // namespace rk::asf
