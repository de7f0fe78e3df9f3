// Rebuilds media objects from the payload fragments of successive packets,
// one partial object per stream, and hands out each when it completes.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "runtime/asf/asf_file.h"
#include "runtime/asf/audio_timing.h"
#include "runtime/asf/packet_parser.h"

namespace rk::asf {

class Reassembler {
public:
    void Reset(const FileHeader& header);
    // Forgets partial objects (after a seek); the next object of each stream
    // is flagged as a discontinuity.
    void DropPartial();
    // A packet was lost: objects it held a fragment of can no longer
    // complete (Add drops them), and every stream's next object is flagged
    // as a discontinuity.
    void NoteLoss();
    void Add(const PacketInfo& packet, std::deque<MediaObject>& ready);
    // The streams with an object begun and not complete.
    std::vector<std::uint16_t> Unfinished() const;

private:
    struct StreamState {
        const StreamProps* pProps = nullptr;
        bool bActive = false;  // an object is being assembled
        bool bGap = true;      // fragments were lost before the next object
        std::uint32_t objectNumber = 0;
        std::uint32_t objectSize = 0;
        MediaObject object;
        // Audio Spread descrambling parameters; span > 1 means active.
        std::uint8_t span = 0;
        std::uint16_t virtualPacketLength = 0;
        std::uint16_t virtualChunkLength = 0;
        // Audio: lengths for objects that carry no duration, from the
        // format and the time of the stream's previous object.
        bool bAudio = false;
        AudioTiming timing;
        bool bHaveLast = false;
        std::int64_t lastTime = 0;
    };

    void Begin(StreamState& s, const Payload& pl, std::uint32_t sendTimeMs);
    void Complete(StreamState& s, std::deque<MediaObject>& ready);
    std::int64_t DurationOf(const StreamProps* pProps, const Payload& pl) const;

    // Only the declared streams have a state (a join holds thousands of
    // readers): m_slot[number] is 1 + its index in m_streams, 0 for none.
    std::array<std::uint8_t, 128> m_slot{};
    std::vector<StreamState> m_streams;
    std::int64_t m_preroll100ns = 0;
    std::int64_t m_statedEnd = 0;  // the play duration without preroll, 0 when not believed
};

}  // namespace rk::asf
