/*
 * Answers small questions about parsed ASF headers: the kind of a stream, whether its type is
 * known, and the playing length.
 */
#include "runtime/asf/asf_file.h"

#include "runtime/asf/guids.h"

namespace rk::asf {

StreamKind StreamProps::Kind() const {
    if (streamType == kAudioMedia) return StreamKind::Audio;
    if (streamType == kVideoMedia) return StreamKind::Video;
    return StreamKind::Other;
}

bool IsKnownStreamType(const GUID& t) {
    return t == kAudioMedia || t == kVideoMedia || t == kCommandMedia || t == kJfifMedia || t == kDegradableJpegMedia ||
           t == kFileTransferMedia || t == kBinaryMedia;
}

bool ContentDescription::Empty() const {
    return title.empty() && author.empty() && copyright.empty() && description.empty() && rating.empty();
}

// The comparison also keeps the unsigned subtraction from wrapping. A preroll of 3000 ms is
// 30,000,000 units, so a play duration of 50,000,000 gives 20,000,000 (2 s), and one of 30,000,000
// falls back to the estimate.
std::uint64_t FileHeader::Duration() const {
    const std::uint64_t preroll = prerollMs * 10000;
    if (bLengthFromPackets) return estimatedDuration;
    return playDuration > preroll ? playDuration - preroll : estimatedDuration;
}

// The pointer refers into `streams` and is invalid once that vector reallocates.
const StreamProps* FileHeader::FindStream(std::uint16_t number) const {
    for (const StreamProps& s : streams)
        if (s.number == number) return &s;
    return nullptr;
}

}  // namespace rk::asf
