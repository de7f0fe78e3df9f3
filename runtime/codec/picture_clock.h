// Internal: presentation times of decoded pictures. A decoder that reorders
// (B pictures) hands pictures out in presentation order, while containers
// stamp packets in the order they are sent: ASF files written on Windows
// carry increasing decode-order times, others each packet's own
// presentation time. Either way the pictures, in the order they come out,
// take the packets' stamps in increasing order: the earliest stamp not yet
// taken goes to the next picture.
//
// Each packet sent gets a tag (carried through the decoder in the packet's
// pts), so a picture says which packet it came from. When a picture comes
// out, only as many packets sent before its own may still be waiting as the
// decoder reorders by; any more gave no picture (damaged, or skipped by the
// decoder), and the oldest of them lose their stamps, so that these do not
// shift every later picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/types.h"

namespace rk::codec {

class PictureClock {
public:
    // A packet about to be sent, with its stamp if it has one; the tag to
    // carry in its pts.
    int64_t Sent(std::optional<REFERENCE_TIME> stamp);
    // The presentation time of a picture that came from the packet tagged
    // `tag` (nullopt: unknown), from a decoder that holds back up to
    // `reorder` pictures; nullopt when no stamp is waiting.
    std::optional<REFERENCE_TIME> Shown(std::optional<int64_t> tag, int reorder);
    void Reset();

private:
    struct Pending {
        int64_t tag;
        REFERENCE_TIME stamp;
    };
    std::vector<Pending> m_pending;  // in the order sent
    int64_t m_next = 0;
};

}  // namespace rk::codec
