// Packet layouts ffmpeg's muxer does not produce, as tiny annotated byte
// arrays: single payloads with an explicit packet length, compressed
// payloads, fragments, and one malformation per case.
#include <gtest/gtest.h>

#include "runtime/asf/packet_parser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pad(Bytes b, std::size_t size) {
    b.resize(size, 0);
    return b;
}

TEST(PacketParser, SinglePayloadWithPacketLength) {
    const Bytes packet = Pad({
        0x40,                    // length type flags: packet length WORD, single payload, no EC
        0x5D,                    // property flags: replicated BYTE, offset DWORD, object number BYTE, stream BYTE
        40, 0,                   // packet length 40: bytes 40..63 are padding
        0xE8, 0x03, 0, 0,        // send time 1000
        0, 0,                    // duration
        0x81,                    // stream 1, key frame
        7,                       // object number
        0, 0, 0, 0,              // offset 0
        8,                       // replicated data length
        20, 0, 0, 0,             // object size 20
        0x1C, 0x0C, 0, 0,        // presentation time 3100
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // 15 bytes up to the packet length
    }, 64);
    rk::asf::PacketInfo info;
    std::string error;
    ASSERT_EQ(rk::asf::ParsePacket(packet.data(), packet.size(), 0, info, error), S_OK) << error;
    EXPECT_EQ(info.sendTimeMs, 1000u);
    EXPECT_EQ(info.packetLength, 40u);
    ASSERT_EQ(info.payloads.size(), 1u);
    const rk::asf::Payload& p = info.payloads[0];
    EXPECT_EQ(p.streamNumber, 1);
    EXPECT_TRUE(p.bKeyFrame);
    EXPECT_EQ(p.objectNumber, 7u);
    EXPECT_EQ(p.offset, 0u);
    EXPECT_EQ(p.objectSize, 20u);
    EXPECT_EQ(p.presentationTimeMs, 3100u);
    ASSERT_EQ(p.cbData, 15u);
    EXPECT_EQ(p.pData[14], 15);
}

TEST(PacketParser, CompressedPayloadAndFragment) {
    const Bytes packet = {
        0x82, 0, 0,              // error correction: 2 bytes of data
        0x09,                    // multiple payloads, padding length BYTE
        0x5D,                    // property flags
        11,                      // padding 11
        0x10, 0, 0, 0,           // send time 16
        0, 0,                    // duration
        0x82,                    // 2 payloads, lengths as WORDs
        // compressed payload: the offset field holds the time, replicated data the time delta
        0x02, 3, 0x88, 0x13, 0, 0, 1, 20, 9, 0,
        4, 'a', 'b', 'c', 'd', 3, 'x', 'y', 'z',
        // a fragment at offset 100 of a 104-byte object of stream 1
        0x01, 9, 100, 0, 0, 0, 8, 104, 0, 0, 0, 0xB8, 0x0B, 0, 0, 4, 0,
        'q', 'r', 's', 't',
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // padding
    };
    ASSERT_EQ(packet.size(), 64u);
    rk::asf::PacketInfo info;
    std::string error;
    ASSERT_EQ(rk::asf::ParsePacket(packet.data(), packet.size(), 0, info, error), S_OK) << error;
    ASSERT_EQ(info.payloads.size(), 3u);
    EXPECT_EQ(info.payloads[0].streamNumber, 2);
    EXPECT_EQ(info.payloads[0].objectNumber, 3u);
    EXPECT_EQ(info.payloads[0].presentationTimeMs, 5000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.payloads[0].pData), info.payloads[0].cbData), "abcd");
    EXPECT_EQ(info.payloads[0].objectSize, 4u);
    EXPECT_EQ(info.payloads[1].objectNumber, 4u);
    EXPECT_EQ(info.payloads[1].presentationTimeMs, 5020u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.payloads[1].pData), info.payloads[1].cbData), "xyz");
    EXPECT_EQ(info.payloads[2].streamNumber, 1);
    EXPECT_EQ(info.payloads[2].offset, 100u);
    EXPECT_EQ(info.payloads[2].objectSize, 104u);
    EXPECT_EQ(info.payloads[2].cbData, 4u);
}

TEST(PacketParser, Malformations) {
    // A valid base: one payload of 10 bytes (a whole object) and padding.
    const Bytes base = Pad({0x82, 0, 0, 0x11, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0x81,
                            0x01, 0, 0, 0, 0, 0, 8, 10, 0, 0, 0, 0, 0, 0, 0, 10, 0,
                            1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 64);
    rk::asf::PacketInfo info;
    std::string error;
    ASSERT_EQ(rk::asf::ParsePacket(base.data(), base.size(), 0, info, error), S_OK) << error;
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"payload length beyond the packet", 29, 200, "payload length 200 runs past the packet"},
        {"padding beyond the packet", 6, 1, "padding length 256 leaves no room"},
        {"short replicated data", 20, 5, "replicated data length 5 is too short"},
        {"fragment beyond its object", 21, 9, "exceeds its media object size 9"},
        {"no payloads", 13, 0x80, "multiple-payload packet with no payloads"},
        {"error-correction length type", 0, 0xA2, "unsupported error-correction length type"},
        {"replicated data beyond the packet", 20, 250, "replicated data length 250 runs past the packet"},
    };
    for (const Case& c : cases) {
        Bytes b = base;
        b[c.at] = c.value;
        const HRESULT hr = rk::asf::ParsePacket(b.data(), b.size(), 4096, info, error);
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << c.name;
        EXPECT_NE(error.find("data packet at offset 4096: "), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
