// The ASF container through rk_asf's reader: media objects reassembled in
// file order, the header's length and protection. The streams offered are
// those a player presents (see asf_streams.h). What a file's opening finds
// is parsed once and shared by every later open of the unchanged file.
#include <map>
#include <string>

#include "runtime/asf/guids.h"

#include "runtime/asf/stream_media_type.h"
#include "runtime/asf/file_reader.h"
#include "runtime/source/asf_streams.h"
#include "runtime/source/media_source.h"
#include "runtime/source/parse_cache.h"

namespace rk::source {
namespace {

// What opening an ASF file finds before its first sample.
struct AsfOpening {
    // Shared with the readers: a later open hands it to Reader::Start in place of a new parse.
    std::shared_ptr<const asf::ParsedFile> parsed;
    std::vector<Stream> streams;
    std::vector<std::string> notOffered;
    std::map<std::uint16_t, size_t> index;  // stream number -> index in streams
};

// Parsed headers of a few thousand inputs; their packets are never kept.
constexpr std::size_t kKeptBytes = 16 << 20;

ParseCache<AsfOpening>& Openings() {
    // One cache for the whole process, built on first use; C++ makes that initialisation
    // thread-safe. Its bound is 16 << 20 = 16,777,216 bytes.
    static ParseCache<AsfOpening> cache(kKeptBytes);
    return cache;
}

// Counts the one buffer a vector or string owns, by capacity rather than size, since spare room
// takes memory too: a capacity of 8 two-byte elements gives 16. What the elements own in turn is
// not included, hence the nested loops in ApproximateBytes.
template <class V>
std::size_t BytesOf(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

// Roughly what an opening holds: its vectors' and strings' contents.
std::size_t ApproximateBytes(const AsfOpening& o) {
    const asf::FileHeader& h = o.parsed->header;
    // The two sizeof terms cover the fixed parts, BytesOf the outer buffers. A map has no capacity
    // to ask for, so each index entry is charged a flat 48 bytes. The result only steers eviction
    // in the cache, so an estimate is enough; a new variable-length header field needs a term here
    // to be counted.
    std::size_t n = sizeof(AsfOpening) + sizeof(asf::ParsedFile) + BytesOf(h.streams) + h.codecs.Bytes() +
                    BytesOf(h.extendedContent) + BytesOf(h.metadata) + BytesOf(h.languages) + BytesOf(h.exclusions) +
                    BytesOf(h.priorities) + BytesOf(h.bandwidthSharing) + BytesOf(h.simpleIndexes) + BytesOf(h.indexes) +
                    BytesOf(o.streams) + BytesOf(o.notOffered) + o.index.size() * 48;
    for (const asf::StreamProps& s : h.streams) {
        n += BytesOf(s.typeSpecific) + BytesOf(s.errorCorrection) + BytesOf(s.names) + BytesOf(s.payloadExtensions);
        for (const asf::StreamName& name : s.names) n += BytesOf(name.name);
        for (const asf::PayloadExtensionSystem& x : s.payloadExtensions) n += BytesOf(x.info);
    }
    for (const auto* attributes : {&h.extendedContent, &h.metadata})
        for (const asf::Attribute& a : *attributes) n += BytesOf(a.name) + BytesOf(a.value);
    n += BytesOf(h.content.title) + BytesOf(h.content.author) + BytesOf(h.content.copyright) +
         BytesOf(h.content.description) + BytesOf(h.content.rating);
    for (const std::wstring& l : h.languages) n += BytesOf(l);
    for (const asf::MutualExclusion& x : h.exclusions) {
        n += BytesOf(x.streams) + BytesOf(x.records);
        for (const auto& r : x.records) n += BytesOf(r);
    }
    for (const asf::BandwidthSharing& b : h.bandwidthSharing) n += BytesOf(b.streams);
    for (const asf::SimpleIndex& s : h.simpleIndexes) n += s.entries.Bytes();
    for (const asf::Index& i : h.indexes) n += BytesOf(i.specifiers);
    for (const Stream& s : o.streams) n += BytesOf(s.type.format);
    for (const std::string& s : o.notOffered) n += BytesOf(s);
    return n;
}

// Used only for the NotOffered() texts. Audio and video belong here as well, because a stream of
// those kinds is also listed there when no media type can be made from it.
std::string KindName(const GUID& type) {
    if (type == asf::kAudioMedia) return "audio";
    if (type == asf::kVideoMedia) return "video";
    if (type == asf::kCommandMedia) return "script command";
    if (type == asf::kBinaryMedia) return "binary";
    if (type == asf::kFileTransferMedia) return "file transfer";
    if (type == asf::kJfifMedia || type == asf::kDegradableJpegMedia) return "image";
    return "unknown";
}

// A MediaSource over one asf::Reader. Open must succeed before Read is useful: it fills m_streams
// and m_index, and Read uses m_index to turn the file's stream numbers into positions in
// Streams().
class AsfSource final : public MediaSource {
public:
    HRESULT Open(const std::string& path) {
        HRESULT hr = m_reader.OpenFile(path);
        if (FAILED(hr)) return hr;
        // Lives until Open returns. If the parse fails or its result is not kept, the destructor
        // gives the claim up and wakes threads waiting for this file.
        ParseCache<AsfOpening>::Claim claim;
        // May block while another thread parses the same file. The stamp comes from the file
        // already opened, so the lookup goes by that file's state and not by its path alone.
        std::shared_ptr<const AsfOpening> opening = Openings().Find(m_reader.Stamp(), claim);
        if (opening) {
            hr = m_reader.Start(opening->parsed);
        } else {
            hr = m_reader.Start();
            // A null result from Find does not mean the claim is held: it is not when another
            // state of the file is being parsed. Describe still builds the opening then, and Keep
            // ignores it.
            if (SUCCEEDED(hr)) opening = Describe(claim);
        }
        if (FAILED(hr)) return hr;
        // Copied, because the opening is const and may be shared with other sources.
        m_streams = opening->streams;
        m_notOffered = opening->notOffered;
        m_index = opening->index;
        return S_OK;
    }

    bool LengthFromSamples() const override {
        const asf::FileHeader& h = m_reader.Header();
        // The factor 10000 turns milliseconds into 100-ns units. An ASF play duration includes the
        // preroll, so one that does not exceed it leaves no content: with a preroll of 3000 ms,
        // any value up to 30,000,000 gives true.
        return h.bLengthFromPackets || h.playDuration <= h.prerollMs * 10000;
    }

    ReadTally Tally() const override {
        const asf::Reader::Tally t = m_reader.ReadTally();
        return ReadTally{t.packets, t.damaged, std::vector<int>(t.cutShort.begin(), t.cutShort.end())};
    }

    HRESULT Read(codec::Packet& packet) override {
        for (;;) {
            asf::MediaObject object;
            HRESULT hr = m_reader.ReadObject(object);
            // S_FALSE at the end of the file leaves here too, not just failures.
            if (hr != S_OK) return hr;
            auto it = m_index.find(object.streamNumber);
            // Objects of streams that are not offered, such as script commands or unpicked
            // alternatives, are passed over until a listed stream's object or the end comes.
            if (it == m_index.end()) continue;
            // Clears whatever the caller's packet still holds from an earlier read.
            packet = codec::Packet{};
            packet.data = std::move(object.data);
            packet.stream = static_cast<int>(it->second);
            packet.start = object.presentationTime;
            packet.duration = object.duration;
            packet.keyFrame = object.bKeyFrame;
            packet.discontinuity = object.bDiscontinuity;
            return S_OK;
        }
    }

    HRESULT Seek(REFERENCE_TIME time) override {
        if (!m_reader.IsOpen()) return S_OK;
        // Zero and negative times go to the very start without a time lookup.
        return time <= 0 ? m_reader.Rewind() : m_reader.SeekTime(time);
    }

    REFERENCE_TIME Duration() const override { return static_cast<REFERENCE_TIME>(m_reader.Header().Duration()); }
    bool IsProtected() const override { return m_reader.Header().bProtected; }
    const std::string& LastError() const override { return m_reader.LastError(); }

private:
    // The streams offered, of the file just parsed; kept for later opens
    // unless the file changed meanwhile.
    std::shared_ptr<const AsfOpening> Describe(ParseCache<AsfOpening>::Claim& claim) {
        auto opening = std::make_shared<AsfOpening>();
        opening->parsed = m_reader.Parsed();
        const asf::FileHeader& header = m_reader.Header();
        // Reads media objects from the file's start and rewinds the reader afterwards, so the
        // first Read still begins at the first object.
        const std::set<std::uint16_t> presented = PresentedStreams(header, m_reader);
        for (const asf::StreamProps& s : header.streams) {
            if (!presented.count(s.number)) continue;  // an alternative not picked
            if (auto picture = JfifPictureType(s)) {
                // The size before push_back is the index the new stream will get, so this line
                // must come first. With streams 1 audio, 2 video and 3 script command, index
                // becomes {1: 0, 2: 1} and notOffered gets "script command stream 3".
                opening->index[s.number] = opening->streams.size();
                opening->streams.push_back(Stream{std::move(*picture), s.number, true});
                continue;
            }
            const AM_MEDIA_TYPE* pmt = nullptr;
            // Declared outside the if because pmt is obtained from these bytes and is still read
            // when the Stream is built below.
            std::vector<BYTE> buffer;
            if (s.Kind() != asf::StreamKind::Other) {
                buffer = asf::MediaTypeFromStream(s);
                pmt = asf::MediaTypeFixup(buffer);
            }
            if (!pmt) {
                opening->notOffered.push_back(KindName(s.streamType) + " stream " + std::to_string(s.number));
                continue;
            }
            opening->index[s.number] = opening->streams.size();
            opening->streams.push_back(Stream{codec::MediaType(*pmt), s.number});
        }
        // A file that changed during the parse could leave a description that does not match its
        // stamp, so it serves this source alone and the claim lapses when Open returns.
        if (m_reader.StillAsOpened()) Openings().Keep(claim, opening, ApproximateBytes(*opening));
        return opening;
    }

    asf::Reader m_reader;
    std::map<std::uint16_t, size_t> m_index;  // stream number -> index in m_streams
};

}  // namespace

HRESULT OpenAsfSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error) {
    auto source = std::make_unique<AsfSource>();
    HRESULT hr = source->Open(path);
    if (FAILED(hr)) {
        // Copied before returning, since the message belongs to the source, which is destroyed
        // here. On failure `out` is left untouched.
        if (error) *error = source->LastError();
        return hr;
    }
    out = std::move(source);
    return S_OK;
}

}  // namespace rk::source
