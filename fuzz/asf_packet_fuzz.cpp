// Feeds arbitrary bytes to the packet parser as one fixed-size packet, in
// memory, and what it yields to the reassembler, for a header with an audio
// stream (Audio Spread descrambling on) and a video stream. The first byte
// picks the packet size, so short and long packets both come up.
#include <cstdint>
#include <deque>

#include "fuzz/fuzz_support.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/packet_parser.h"
#include "runtime/asf/reassembler.h"

namespace {

const rk::asf::FileHeader& Header() {
    static const rk::asf::FileHeader header = [] {
        rk::asf::FileHeader h;
        h.prerollMs = 3000;
        rk::asf::StreamProps audio;
        audio.number = 1;
        audio.streamType = rk::asf::kAudioMedia;
        audio.errorCorrectionType = rk::asf::kAudioSpread;
        audio.errorCorrection = {4, 0x40, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00};  // span 4, 64-byte packets, 16-byte chunks
        rk::asf::StreamProps video;
        video.number = 2;
        video.streamType = rk::asf::kVideoMedia;
        video.payloadExtensions.push_back({rk::asf::kPayloadExtSampleDuration, 2, {}});
        h.streams = {audio, video};
        return h;
    }();
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rk::fuzz::Quiet();
    if (size < 1) return 0;
    static rk::asf::Reassembler reassembler;
    static bool bReset = (reassembler.Reset(Header()), true);
    (void)bReset;
    const std::size_t packetSize = std::min<std::size_t>(size - 1, 16u + data[0] * 16u);
    rk::asf::PacketInfo info;
    std::string error;
    std::deque<rk::asf::MediaObject> ready;
    if (SUCCEEDED(rk::asf::ParsePacket(data + 1, packetSize, 0, info, error))) {
        for (const rk::asf::Payload& p : info.payloads)
            if (p.cbData > packetSize || p.offset > p.objectSize) rk::fuzz::Runaway("payload beyond its packet");
        reassembler.Add(info, ready);
    } else {
        reassembler.NoteLoss();
    }
    // Partial objects carry over from input to input, as across packets;
    // now and then the state starts over.
    if (data[0] == 0xFF) reassembler.DropPartial();
    return 0;
}
