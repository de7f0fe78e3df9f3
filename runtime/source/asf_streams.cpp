/*
 * Decides which streams of an ASF file are presented and describes JFIF streams as video.
 * PresentedStreams starts from all streams and, for each exclusion group of two or more, keeps the
 * one that Pick chooses. Pick relies on a short scan of the file for streams that really carry
 * data.
 */
#include "runtime/source/asf_streams.h"

#include <algorithm>
#include <cstring>

#include "runtime/asf/guids.h"

namespace rk::source {
namespace {

// Enough to meet every alternative of a real multi-bit-rate file, which
// interleaves its streams from the first second on.
constexpr int kScanObjects = 2000;

// An average bitrate of zero counts as not given.
std::uint32_t Bitrate(const asf::StreamProps& s) {
    if (s.averageBitrate) return s.averageBitrate;
    return s.dataBitrate;
}

// The streams of `wanted` that have a media object near the file's start.
std::set<std::uint16_t> StreamsWithData(asf::Reader& reader, const std::set<std::uint16_t>& wanted) {
    std::set<std::uint16_t> seen;
    asf::MediaObject object;
    for (int n = 0; n < kScanObjects && seen.size() < wanted.size(); ++n) {
        // The end of the file or a read error just ends the scan; what was seen so far still
        // counts. Empty objects do not count as data.
        if (reader.ReadObject(object) != S_OK) break;
        if (wanted.count(object.streamNumber) && !object.data.empty()) seen.insert(object.streamNumber);
    }
    // The scan shares the reader with playback, so without this the first objects would be lost.
    reader.Rewind();
    return seen;
}

// The list must not be empty. If no stream has data, the first one listed is kept. Otherwise the
// first with data wins, and only a bitrate exclusion lets a higher rate replace it: with rates
// 100, 300 and 700 where the last has no data, 300 is kept.
std::uint16_t Pick(const asf::FileHeader& header, const asf::MutualExclusion& x, const std::set<std::uint16_t>& withData) {
    std::uint16_t best = x.streams.front();
    std::uint32_t bestRate = 0;
    bool found = false;
    for (std::uint16_t n : x.streams) {
        if (!withData.count(n)) continue;
        auto s = std::find_if(header.streams.begin(), header.streams.end(),
                              [n](const asf::StreamProps& p) { return p.number == n; });
        const std::uint32_t rate = s == header.streams.end() ? 0 : Bitrate(*s);
        if (!found || (x.type == asf::kMutexBitrate && rate > bestRate)) {
            best = n;
            bestRate = rate;
            found = true;
        }
    }
    return best;
}

}  // namespace

std::optional<codec::MediaType> JfifPictureType(const asf::StreamProps& stream) {
    // Width and height are read from the first eight bytes, so shorter data is refused before the
    // copies.
    if (stream.streamType != asf::kJfifMedia || stream.typeSpecific.size() < 8) return std::nullopt;
    std::uint32_t width = 0, height = 0;
    std::memcpy(&width, stream.typeSpecific.data(), 4);
    std::memcpy(&height, stream.typeSpecific.data() + 4, 4);
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return std::nullopt;
    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    vih.rcTarget = vih.rcSource;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = static_cast<LONG>(width);
    vih.bmiHeader.biHeight = static_cast<LONG>(height);
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = MAKEFOURCC('M', 'J', 'P', 'G');
    codec::MediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MediaSubtypeFromFourCC(vih.bmiHeader.biCompression);
    type.formattype = FORMAT_VideoInfo;
    type.SetFormat({reinterpret_cast<const BYTE*>(&vih), sizeof vih});
    return type;
}

std::set<std::uint16_t> PresentedStreams(const asf::FileHeader& header, asf::Reader& reader) {
    std::set<std::uint16_t> presented;
    for (const asf::StreamProps& s : header.streams) presented.insert(s.number);
    std::set<std::uint16_t> alternatives;
    for (const asf::MutualExclusion& x : header.exclusions)
        if (x.streams.size() > 1) alternatives.insert(x.streams.begin(), x.streams.end());
    // Without real alternatives the file is not scanned and the reader stays where it is.
    if (alternatives.empty()) return presented;
    const std::set<std::uint16_t> withData = StreamsWithData(reader, alternatives);
    for (const asf::MutualExclusion& x : header.exclusions) {
        if (x.streams.size() < 2) continue;
        const std::uint16_t keep = Pick(header, x, withData);
        // Groups only remove streams: one dropped by an earlier group is not brought back when a
        // later group picks it.
        for (std::uint16_t n : x.streams)
            if (n != keep) presented.erase(n);
    }
    return presented;
}

}  // namespace rk::source
