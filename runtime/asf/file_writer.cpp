#include "runtime/asf/file_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <random>

#include "runtime/asf/byte_io.h"
#include "runtime/base/io/file_io.h"
#include "runtime/base/log.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/header_writer.h"
#include "runtime/asf/packetizer.h"
#include "runtime/asf/simple_index.h"

namespace rk::asf {
namespace {

constexpr std::uint32_t kMinPacketSize = 128;
constexpr std::uint32_t kMaxPacketSize = 65535;  // payload lengths are WORDs
// FILETIME's count of 100-ns units at the start of Unix time: 11644473600 seconds times
// 10,000,000.
constexpr std::uint64_t kFiletimeUnixEpoch = 116444736000000000ull;

// Relies on system_clock counting from the Unix epoch. Microseconds times 10 give 100-ns units, so
// one second past the epoch yields 116444736010000000.
std::uint64_t FiletimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return kFiletimeUnixEpoch + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
}

GUID RandomGuid() {
    std::random_device rd;
    GUID g{};
    g.Data1 = rd();
    g.Data2 = static_cast<std::uint16_t>(rd());
    // Puts the GUID version, 4 for random, into the top four bits: a random 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<std::uint16_t>((rd() & 0x0FFF) | 0x4000);
    for (auto& b : g.Data4) b = static_cast<std::uint8_t>(rd());
    // The top two bits become binary 10, the standard GUID variant: 0xFF becomes 0xBF. This must
    // follow the loop, which would overwrite it.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

// An object waiting for its turn. Move it, do not copy it: moving hands over the heap buffer of
// `copy`, so pData stays valid, while a copied Pending would still point into the source's buffer.
struct Pending {
    std::int64_t presentationTime = 0;
    std::int64_t duration = 0;
    bool bKeyFrame = false;
    const std::uint8_t* pData = nullptr;  // in copy, or kept by owner
    std::size_t cbData = 0;
    std::vector<std::uint8_t> copy;
    std::shared_ptr<const void> owner;
    // Copied even when `owner` is set, since the owner vouches for the media data alone.
    std::vector<std::uint8_t> extensions;
};

// Queue and running totals of one stream. The totals cover emitted objects, not queued ones, so
// they are complete once the queue has been drained; WriteTrailer depends on that.
struct StreamState {
    // Index into config.streams and, as Open fills both in the same order, into Impl::streams too.
    // Ties in time are settled by it.
    std::size_t configIndex = 0;
    bool bVideo = false;
    // Wraps from 255 to 0 by its type.
    std::uint8_t objectNumber = 0;
    std::deque<Pending> queue;
    bool bEnded = false;  // no more objects: the other streams do not wait for it
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint32_t maxObjectSize = 0;
    // Time of the first object emitted, which need not be the smallest: times within a stream may
    // go back.
    std::int64_t firstTime = 0;
    std::int64_t maxTime = 0;
    std::int64_t maxKnownEnd = 0;  // of objects that came with a duration
    std::int64_t lastDuration = 0;
    SimpleIndexBuilder index;
};

}  // namespace

struct Writer::Impl {
    WriterConfig config;
    bool bConfigured = false;
    bool bOpen = false;
    HRESULT failure = S_OK;  // sticky after a write error
    std::string lastError;
    io::OutputFile out;
    std::string targetPath;  // as Open was given it
    GUID fileId{};
    std::uint64_t prerollMs = 0;
    // File offsets BuildHeader gave for the fields whose values are known only at the end.
    // WriteTrailer overwrites them in place.
    HeaderPatchPoints patch;
    std::unique_ptr<Packetizer> packetizer;
    std::vector<StreamState> streams;
    // Maps a stream number to its place in `streams`, -1 where none is configured. It means
    // something only after Open has filled it: before that it is all zeros, and after Finish or
    // Abort it keeps old places although `streams` is empty.
    std::array<int, 128> streamIndex{};
    // Media bytes in all queues together; extension data is not counted. It must change with each
    // push and pop, or the cap in Drain misfires.
    std::size_t queuedBytes = 0;

    // Records the message; only errors inside the output path make the writer
    // unusable (see `failure`), a bad call does not.
    HRESULT Fail(HRESULT hr, const std::string& what) {
        lastError = what;
        return hr;
    }
    HRESULT Validate(const WriterConfig& c);
    HRESULT Emit(StreamState& s, std::int64_t presentationTime, std::int64_t duration, bool bKeyFrame,
                 const std::uint8_t* pData, std::size_t cbData, const std::uint8_t* pExt, std::size_t cbExt);
    HRESULT EmitQueued(StreamState& s);
    bool IsNext(const StreamState& s, std::int64_t presentationTime) const;
    HRESULT Drain(bool bAll);
    std::int64_t StreamEnd(const StreamState& s) const;
    HRESULT WriteTrailer();
};

// Stops at the first problem and changes nothing but the message. The later code leans on these
// checks: stream numbers from 1 to 127 index the 128-entry tables unchecked in Open, and sizes
// must fit the narrower fields of the format.
HRESULT Writer::Impl::Validate(const WriterConfig& c) {
    if (c.streams.empty()) return Fail(E_INVALIDARG, "no streams to write");
    if (c.streams.size() > 127) return Fail(E_INVALIDARG, "too many streams");
    if (c.packetSize < kMinPacketSize || c.packetSize > kMaxPacketSize)
        return Fail(E_INVALIDARG, "packet size " + std::to_string(c.packetSize) + " is out of range");
    std::array<bool, 128> seen{};
    for (const StreamProps& s : c.streams) {
        if (s.number < 1 || s.number > 127) return Fail(E_INVALIDARG, "stream number " + std::to_string(s.number) + " is out of range");
        if (seen[s.number]) return Fail(E_INVALIDARG, "stream number " + std::to_string(s.number) + " appears twice");
        seen[s.number] = true;
        const std::string name = "stream " + std::to_string(s.number);
        if (s.typeSpecific.size() > 0xFFFF) return Fail(E_INVALIDARG, name + ": type-specific data too long");
        if (!IsKnownStreamType(s.streamType))
            return Fail(E_INVALIDARG, name + ": its stream type is none that an ASF file can carry here");
        if (s.bEncrypted) return Fail(E_INVALIDARG, name + ": encrypted streams cannot be written");
        std::size_t cbFixed = 0;
        for (const PayloadExtensionSystem& e : s.payloadExtensions) {
            // A size of 0xFFFF marks variable-size data in ASF and is counted as the 2 bytes of
            // its length alone. Systems of 8 bytes and of variable size thus make 10. WriteObject
            // checks the real size per object.
            cbFixed += e.dataSize == 0xFFFF ? 2 : e.dataSize;
            if (e.info.size() > 0xFFFF) return Fail(E_INVALIDARG, name + ": payload extension information too long");
        }
        if (cbFixed > Packetizer::kMaxExtensions)
            return Fail(E_INVALIDARG, name + ": its payload extensions do not fit a payload header");
        if (s.names.size() > 0xFFFF || s.payloadExtensions.size() > 0xFFFF)
            return Fail(E_INVALIDARG, name + ": too many names or payload extensions");
    }
    // The range test must come first, as n can be any 16-bit value and `seen` has 128 entries.
    // Number 0 is refused too, because its slot is never set.
    auto known = [&seen](std::uint16_t n) { return n <= 127 && seen[n]; };
    for (const MutualExclusion& m : c.exclusions) {
        for (std::uint16_t n : m.streams)
            if (!known(n)) return Fail(E_INVALIDARG, "a mutual exclusion names stream " + std::to_string(n) + ", which is not written");
        for (const auto& r : m.records)
            for (std::uint16_t n : r)
                if (!known(n)) return Fail(E_INVALIDARG, "a mutual exclusion names stream " + std::to_string(n) + ", which is not written");
    }
    for (const StreamPriority& p : c.priorities)
        if (!known(p.number)) return Fail(E_INVALIDARG, "the stream priorities name stream " + std::to_string(p.number) + ", which is not written");
    for (const BandwidthSharing& b : c.bandwidthSharing)
        for (std::uint16_t n : b.streams)
            if (!known(n)) return Fail(E_INVALIDARG, "a bandwidth io::sharing names stream " + std::to_string(n) + ", which is not written");
    if (c.languages.size() > 0xFFFF) return Fail(E_INVALIDARG, "too many languages");
    for (const std::wstring& l : c.languages)
        if (l.size() > 126) return Fail(E_INVALIDARG, "a language name is too long");
    for (const CodecEntry& e : c.codecs)
        if (e.name.size() > 0x7FFF || e.description.size() > 0x7FFF || e.info.size() > 0xFFFF)
            return Fail(E_INVALIDARG, "codec description too long");
    const std::wstring* texts[5] = {&c.content.title, &c.content.author, &c.content.copyright, &c.content.description,
                                    &c.content.rating};
    for (const std::wstring* t : texts)
        if (t->size() > 0x3FFF) return Fail(E_INVALIDARG, "content description text too long");
    for (const Attribute& a : c.extendedContent)
        if (a.name.size() > 0x3FFF || a.value.size() > 0xFFFF) return Fail(E_INVALIDARG, "extended content attribute too long");
    return S_OK;
}

// Writes one object of s into packets.
HRESULT Writer::Impl::Emit(StreamState& s, std::int64_t presentationTime, std::int64_t duration, bool bKeyFrame,
                           const std::uint8_t* pData, std::size_t cbData, const std::uint8_t* pExt,
                           std::size_t cbExt) {
    const StreamProps& props = config.streams[s.configIndex];
    const std::int64_t ptsMs = std::llround(static_cast<double>(presentationTime) / 10000.0);
    const std::int64_t withPreroll = std::max<std::int64_t>(ptsMs + static_cast<std::int64_t>(prerollMs), 0);
    if (withPreroll > 0xFFFFFFFFll) return Fail(E_INVALIDARG, "presentation time beyond the range of the file format");
    Packetizer::Placement place;
    HRESULT hr = packetizer->AddObject(static_cast<std::uint8_t>(props.number), s.objectNumber++,
                                       static_cast<std::uint32_t>(withPreroll),
                                       static_cast<std::uint32_t>(std::max<std::int64_t>(ptsMs, 0)), bKeyFrame, pData,
                                       static_cast<std::uint32_t>(cbData), place, pExt, cbExt);
    if (FAILED(hr)) return hr;
    // Every sound object is a place to start from, whatever its flag says.
    if (bKeyFrame || !s.bVideo)
        s.index.AddKeyFrame(static_cast<std::uint64_t>(withPreroll) * 10000, place.firstPacket, place.lastPacket);
    if (s.count == 0) s.firstTime = presentationTime;
    s.maxTime = s.count == 0 ? presentationTime : std::max(s.maxTime, presentationTime);
    if (duration > 0) s.maxKnownEnd = std::max(s.maxKnownEnd, presentationTime + duration);
    s.lastDuration = duration;
    ++s.count;
    s.bytes += cbData;
    s.maxObjectSize = std::max<std::uint32_t>(s.maxObjectSize, static_cast<std::uint32_t>(cbData));
    return S_OK;
}

// The queue must not be empty. The object is moved into a local first, which keeps its copy or its
// owner alive until Emit returns. It leaves the queue and the byte count even if Emit fails.
HRESULT Writer::Impl::EmitQueued(StreamState& s) {
    Pending obj = std::move(s.queue.front());
    s.queue.pop_front();
    queuedBytes -= obj.cbData;
    return Emit(s, obj.presentationTime, obj.duration, obj.bKeyFrame, obj.pData, obj.cbData, obj.extensions.data(),
                obj.extensions.size());
}

// Whether an object of s with this time, were it queued, would be the next
// one Drain emits: every other stream waits with a later (or, for streams
// listed before s, an equal or later) object.
bool Writer::Impl::IsNext(const StreamState& s, std::int64_t presentationTime) const {
    // An object already waiting in the same stream has to go out first, whatever the times, since
    // order within a stream is the order of the calls.
    if (!s.queue.empty()) return false;
    for (const StreamState& t : streams) {
        if (&t == &s) continue;
        if (t.queue.empty()) {
            if (t.bEnded) continue;
            // A later call could still bring an earlier object for that stream, so this one has to
            // wait.
            return false;
        }
        const std::int64_t head = t.queue.front().presentationTime;
        // Must settle ties as Drain does. With streams A and B listed in that order and A waiting
        // at 1000, an object of B at 1000 is not next, but one of A at 1000 would be if B waited
        // there.
        if (head < presentationTime || (head == presentationTime && t.configIndex < s.configIndex)) return false;
    }
    return true;
}

// Emits queued objects in presentation-time order while every stream that
// has not ended has one waiting (or the queue is over its caps, or bAll).
HRESULT Writer::Impl::Drain(bool bAll) {
    // One object goes out per turn, and the conditions are worked out afresh, since each emission
    // may empty a queue or bring the total back under its cap.
    for (;;) {
        StreamState* next = nullptr;
        bool bAllWaiting = true, bOverCap = queuedBytes > config.maxQueuedBytes;
        for (StreamState& s : streams) {
            if (s.queue.empty()) {
                if (!s.bEnded) bAllWaiting = false;
                continue;
            }
            // The cap is per stream, while the byte cap covers all queues. Either one releases the
            // earliest object overall, not necessarily one of the stream that is over. A silent
            // stream may then deliver objects earlier than those already written.
            if (s.queue.size() > config.maxQueuedObjects) bOverCap = true;
            // The strict comparison keeps the stream listed first when times are equal.
            if (!next || s.queue.front().presentationTime < next->queue.front().presentationTime) next = &s;
        }
        // `next` is tested first because bAllWaiting also holds when all streams have ended and
        // nothing is queued.
        if (!next || !(bAll || bAllWaiting || bOverCap)) return S_OK;
        HRESULT hr = EmitQueued(*next);
        if (FAILED(hr)) return hr;
    }
}

// End of a stream's presentation: the last object's duration where given,
// else a picture stream's frame duration or average picture spacing.
std::int64_t Writer::Impl::StreamEnd(const StreamState& s) const {
    if (s.count == 0) return 0;
    std::int64_t last = s.lastDuration;
    // A frame time is a picture's length; sound streams state figures there
    // that are no length at all, and one beyond ten seconds is damage.
    constexpr std::uint64_t kMaxFrameTime = 10ull * 10000000;
    const std::uint64_t frameTime = config.streams[s.configIndex].avgTimePerFrame;
    if (last <= 0 && s.bVideo && frameTime <= kMaxFrameTime) last = static_cast<std::int64_t>(frameTime);
    // Spacing tells a picture's length; a cover picture per joined input, or
    // sound stating no length, ends where it starts.
    if (last <= 0 && s.bVideo && s.count > 1)
        last = (s.maxTime - s.firstTime) / static_cast<std::int64_t>(s.count - 1);
    return std::max(s.maxKnownEnd, s.maxTime + std::max<std::int64_t>(last, 0));
}

HRESULT Writer::Impl::WriteTrailer() {
    std::int64_t end = 0;
    for (const StreamState& s : streams) end = std::max(end, StreamEnd(s));
    // Whole milliseconds, the resolution of the packets' times.
    const std::uint64_t end100 = (static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0)) + 5000) / 10000 * 10000;
    const std::uint64_t packets = packetizer->PacketsWritten();
    const std::uint64_t dataSize = 50 + packets * config.packetSize;

    std::vector<std::uint8_t> trailer;
    // Files with pictures are indexed by their key frames; sound-only ones by
    // time over all their streams,
    const bool bHasVideo = std::any_of(streams.begin(), streams.end(), [](const StreamState& s) { return s.bVideo; });
    std::vector<SimpleIndexBuilder::Indexed> timeIndexed;
    for (StreamState& s : streams) {
        if (s.bVideo) s.index.Write(fileId, end100 + prerollMs * 10000, trailer);
        else if (!bHasVideo && s.count > 0)
            timeIndexed.push_back({static_cast<std::uint16_t>(config.streams[s.configIndex].number), &s.index});
    }
    // An empty Simple Index comes first, as in Windows-written sound files:
    // players that read only that kind stop there, where they would warn of
    // an object they cannot read or do not know (VLC).
    if (!timeIndexed.empty()) SimpleIndexBuilder::WriteEmpty(fileId, trailer);
    SimpleIndexBuilder::WriteIndexObject(timeIndexed, config.packetSize, end100 + prerollMs * 10000, trailer);
    std::string err;
    HRESULT hr = out.Write(trailer.data(), trailer.size(), err);
    if (SUCCEEDED(hr)) hr = out.Flush(err);
    if (FAILED(hr)) return Fail(hr, err);

    const double seconds = end100 > 0 ? static_cast<double>(end100) / 1e7 : 0.0;
    auto rate = [seconds](std::uint64_t bytes) {
        return seconds > 0 ? static_cast<std::uint32_t>(std::min(8.0 * static_cast<double>(bytes) / seconds, 4.0e9)) : 0u;
    };
    std::uint64_t sumBitrate = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> patches = {
        {patch.fileSize, out.Position()},
        {patch.packetsCount, packets},
        {patch.playDuration, end100 + prerollMs * 10000},
        {patch.sendDuration, end100},
        {patch.dataObjectSize, dataSize},
        {patch.dataPacketsCount, packets},
    };
    std::vector<std::pair<std::size_t, std::uint32_t>> patches32;
    for (const StreamState& s : streams) {
        const StreamProps& props = config.streams[s.configIndex];
        std::uint32_t bitrate = props.averageBitrate ? props.averageBitrate : props.dataBitrate;
        if (!bitrate) {
            bitrate = rate(s.bytes);
            if (patch.streamBitrate[s.configIndex]) patches32.emplace_back(patch.streamBitrate[s.configIndex], bitrate);
        }
        sumBitrate += bitrate;
        if (patch.maxObjectSize[s.configIndex] && !props.maxObjectSize)
            patches32.emplace_back(patch.maxObjectSize[s.configIndex], s.maxObjectSize);
    }
    patches32.emplace_back(patch.maxBitrate,
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(sumBitrate, rate(dataSize)), 0xFFFFFFFFu)));
    for (const auto& [pos, value] : patches) {
        std::uint8_t b[8];
        StoreLe(b, value, 8);
        hr = out.WriteAt(pos, b, 8, err);
        if (FAILED(hr)) return Fail(hr, err);
    }
    for (const auto& [pos, value] : patches32) {
        std::uint8_t b[4];
        StoreLe(b, value, 4);
        hr = out.WriteAt(pos, b, 4, err);
        if (FAILED(hr)) return Fail(hr, err);
    }
    return S_OK;
}

Writer::Writer() : m_pImpl(std::make_unique<Impl>()) {}
Writer::~Writer() = default;

// Validates before storing, so a refused configuration leaves the previous one in force. It is
// locked while open because the stream states and patch offsets refer to it by index. It outlasts
// Finish and Abort, so Open can be called again with it.
HRESULT Writer::Configure(const WriterConfig& config) {
    Impl& m = *m_pImpl;
    if (m.bOpen) return m.Fail(E_UNEXPECTED, "cannot configure a writer that is writing");
    HRESULT hr = m.Validate(config);
    if (FAILED(hr)) return hr;
    m.config = config;
    m.bConfigured = true;
    return S_OK;
}

HRESULT Writer::Open(const std::string& targetPath) {
    Impl& m = *m_pImpl;
    if (!m.bConfigured) return m.Fail(E_UNEXPECTED, "the writer has no streams configured");
    if (m.bOpen) return m.Fail(E_UNEXPECTED, "the writer is already open");
    std::string err;
    m.targetPath = targetPath;
    HRESULT hr = m.out.Create(targetPath, err);
    if (FAILED(hr)) {
        base::NoteFailedFile(targetPath, "cannot be written: " + err, hr);
        return m.Fail(hr, err);
    }

    std::uint64_t preroll = 0;
    for (const StreamProps& s : m.config.streams) preroll = std::max<std::uint64_t>(preroll, s.bufferSizeMs);
    m.prerollMs = m.config.prerollMs >= 0 ? static_cast<std::uint64_t>(m.config.prerollMs) : preroll;
    m.fileId = RandomGuid();
    HeaderParams params{m.fileId, m.config.creationDate ? m.config.creationDate : FiletimeNow(), m.prerollMs};
    std::vector<std::uint8_t> header;
    m.patch = BuildHeader(m.config, params, header);
    hr = m.out.Write(header.data(), header.size(), err);
    if (FAILED(hr)) {
        m.out.Discard();
        return m.Fail(hr, err);
    }
    m.streams.clear();
    m.streamIndex.fill(-1);
    for (std::size_t i = 0; i < m.config.streams.size(); ++i) {
        StreamState s;
        s.configIndex = i;
        s.bVideo = m.config.streams[i].streamType == kVideoMedia;
        m.streamIndex[m.config.streams[i].number] = static_cast<int>(i);
        m.streams.push_back(std::move(s));
    }
    m.queuedBytes = 0;
    m.packetizer = std::make_unique<Packetizer>(m.config.packetSize, [&m](std::vector<std::uint8_t>& block, std::size_t cb) {
        std::string e;
        HRESULT h = m.out.Append(block, cb, e);
        if (FAILED(h)) m.lastError = e;
        return h;
    });
    m.failure = S_OK;
    m.bOpen = true;
    return S_OK;
}

HRESULT Writer::WriteObject(std::uint16_t streamNumber, std::int64_t presentationTime100ns, std::int64_t duration100ns,
                            bool bKeyFrame, const std::uint8_t* pData, std::size_t cbData) {
    // Without an owner, data that has to wait is copied, so the caller may reuse the buffer as
    // soon as the call returns.
    return WriteObject(streamNumber, presentationTime100ns, duration100ns, bKeyFrame, pData, cbData, nullptr);
}

HRESULT Writer::WriteObject(std::uint16_t streamNumber, std::int64_t presentationTime100ns, std::int64_t duration100ns,
                            bool bKeyFrame, const std::uint8_t* pData, std::size_t cbData, std::shared_ptr<const void> owner,
                            const std::uint8_t* pExtensions, std::size_t cbExtensions) {
    // The checks up to the bEnded test come before any change of state, so a refused call leaves
    // the writer usable.
    Impl& m = *m_pImpl;
    if (!m.bOpen) return m.Fail(E_UNEXPECTED, "the writer is not open");
    if (FAILED(m.failure)) return m.failure;
    if (streamNumber > 127 || m.streamIndex[streamNumber] < 0)
        return m.Fail(E_INVALIDARG, "stream " + std::to_string(streamNumber) + " is not configured");
    // Emit narrows the size to 32 bits, so larger objects must be stopped here.
    if (cbData > 0xFFFFFFFFu) return m.Fail(E_INVALIDARG, "media object larger than 4 GiB");
    if (cbData && !pData) return E_POINTER;
    if (cbExtensions && !pExtensions) return E_POINTER;
    if (cbExtensions > Packetizer::kMaxExtensions)
        return m.Fail(E_INVALIDARG, "stream " + std::to_string(streamNumber) + ": payload extension data too long");
    StreamState& s = m.streams[static_cast<std::size_t>(m.streamIndex[streamNumber])];
    if (s.bEnded) return m.Fail(E_UNEXPECTED, "stream " + std::to_string(streamNumber) + " has ended");
    // The common case writes straight from the caller's buffer.
    if (m.IsNext(s, presentationTime100ns)) {
        HRESULT hr = m.Emit(s, presentationTime100ns, duration100ns, bKeyFrame, pData, cbData, pExtensions, cbExtensions);
        if (SUCCEEDED(hr)) hr = m.Drain(false);
        // A failure of Emit or Drain sticks: later writes return it without trying again.
        if (FAILED(hr)) m.failure = hr;
        return hr;
    }
    Pending p;
    p.presentationTime = presentationTime100ns;
    p.duration = duration100ns;
    p.bKeyFrame = bKeyFrame;
    if (owner) {
        // No copy is made: holding the owner keeps the caller's memory alive until the object has
        // been emitted. The data must not change meanwhile.
        p.owner = std::move(owner);
        p.pData = pData;
    } else {
        p.copy.assign(pData, pData + cbData);
        // Stays right through the push_back below, as moving the vector keeps its heap buffer.
        p.pData = p.copy.data();
    }
    p.cbData = cbData;
    if (cbExtensions) p.extensions.assign(pExtensions, pExtensions + cbExtensions);
    // Counted before Drain runs, so that this object can itself trip the byte cap.
    m.queuedBytes += cbData;
    s.queue.push_back(std::move(p));
    HRESULT hr = m.Drain(false);
    if (FAILED(hr)) m.failure = hr;
    return hr;
}

HRESULT Writer::EndStream(std::uint16_t streamNumber) {
    Impl& m = *m_pImpl;
    if (!m.bOpen) return m.Fail(E_UNEXPECTED, "the writer is not open");
    if (FAILED(m.failure)) return m.failure;
    if (streamNumber > 127 || m.streamIndex[streamNumber] < 0)
        return m.Fail(E_INVALIDARG, "stream " + std::to_string(streamNumber) + " is not configured");
    // Objects still queued for the stream are kept and go out in their turn.
    m.streams[static_cast<std::size_t>(m.streamIndex[streamNumber])].bEnded = true;
    // The other streams may have been waiting for this one alone, so their objects can become due
    // now.
    HRESULT hr = m.Drain(false);
    if (FAILED(hr)) m.failure = hr;
    return hr;
}

std::size_t Writer::QueuedObjects(std::uint16_t streamNumber) const {
    const Impl& m = *m_pImpl;
    // The test for empty `streams` covers the times before Open and after closing, when
    // streamIndex may still hold valid-looking places.
    if (streamNumber > 127 || m.streamIndex[streamNumber] < 0 || m.streams.empty()) return 0;
    return m.streams[static_cast<std::size_t>(m.streamIndex[streamNumber])].queue.size();
}

HRESULT Writer::Finish() {
    Impl& m = *m_pImpl;
    if (!m.bOpen) return m.Fail(E_UNEXPECTED, "the writer is not open");
    if (FAILED(m.failure)) return m.failure;
    HRESULT hr = m.Drain(true);
    if (SUCCEEDED(hr)) hr = m.packetizer->Flush();
    if (SUCCEEDED(hr)) hr = m.WriteTrailer();
    std::string err;
    if (SUCCEEDED(hr)) {
        hr = m.out.Commit(err);
        if (FAILED(hr)) {
            m.lastError = err;
            base::NoteFailedFile(m.targetPath, "cannot be written: " + err, hr);
        }
    }
    if (FAILED(hr)) m.out.Discard();
    m.bOpen = false;
    m.packetizer.reset();
    m.streams.clear();
    return FAILED(hr) ? hr : S_OK;
}

// Drops queued objects unwritten and does not need the writer to be open. The configuration stays
// for another Open, which also resets the kept failure.
void Writer::Abort() {
    Impl& m = *m_pImpl;
    m.out.Discard();
    m.bOpen = false;
    m.packetizer.reset();
    m.streams.clear();
}

// A success does not clear the message, and the E_POINTER returns of WriteObject set none, so the
// text may belong to an earlier failure.
const std::string& Writer::LastError() const { return m_pImpl->lastError; }

}  // namespace rk::asf
