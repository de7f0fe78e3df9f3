// The ASF container through rk_asf's reader: media objects reassembled in
// file order, the header's length and protection. The streams offered are
// those a player presents (see asf_streams.h).
#include <map>
#include <string>

#include "runtime/asf/guids.h"

#include "runtime/asf/media_type.h"
#include "runtime/asf/reader.h"
#include "runtime/source/asf_streams.h"
#include "runtime/source/media_source.h"

namespace rk::source {
namespace {

std::string KindName(const GUID& type) {
    if (type == asf::kAudioMedia) return "audio";
    if (type == asf::kVideoMedia) return "video";
    if (type == asf::kCommandMedia) return "script command";
    if (type == asf::kBinaryMedia) return "binary";
    if (type == asf::kFileTransferMedia) return "file transfer";
    if (type == asf::kJfifMedia || type == asf::kDegradableJpegMedia) return "image";
    return "unknown";
}

class AsfSource final : public MediaSource {
public:
    HRESULT Open(const std::string& path) {
        HRESULT hr = m_reader.Open(path);
        if (FAILED(hr)) return hr;
        const std::set<std::uint16_t> presented = PresentedStreams(m_reader.Header(), m_reader);
        for (const asf::StreamProps& s : m_reader.Header().streams) {
            if (!presented.count(s.number)) continue;  // an alternative not picked
            if (auto picture = JfifPictureType(s)) {
                m_index[s.number] = m_streams.size();
                m_streams.push_back(Stream{std::move(*picture), s.number, true});
                continue;
            }
            const AM_MEDIA_TYPE* pmt = nullptr;
            std::vector<BYTE> buffer;
            if (s.Kind() != asf::StreamKind::Other) {
                buffer = asf::MediaTypeFromStream(s);
                pmt = asf::MediaTypeFixup(buffer);
            }
            if (!pmt) {
                m_notOffered.push_back(KindName(s.streamType) + " stream " + std::to_string(s.number));
                continue;
            }
            m_index[s.number] = m_streams.size();
            m_streams.push_back(Stream{codec::MediaType(*pmt), s.number});
        }
        return S_OK;
    }

    bool LengthFromSamples() const override {
        const asf::FileHeader& h = m_reader.Header();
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
            if (hr != S_OK) return hr;
            auto it = m_index.find(object.streamNumber);
            if (it == m_index.end()) continue;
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
        return time <= 0 ? m_reader.Rewind() : m_reader.SeekTime(time);
    }

    REFERENCE_TIME Duration() const override { return static_cast<REFERENCE_TIME>(m_reader.Header().Duration()); }
    bool IsProtected() const override { return m_reader.Header().bProtected; }
    const std::string& LastError() const override { return m_reader.LastError(); }

private:
    asf::Reader m_reader;
    std::map<std::uint16_t, size_t> m_index;  // stream number -> index in m_streams
};

}  // namespace

HRESULT OpenAsfSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error) {
    auto source = std::make_unique<AsfSource>();
    HRESULT hr = source->Open(path);
    if (FAILED(hr)) {
        if (error) *error = source->LastError();
        return hr;
    }
    out = std::move(source);
    return S_OK;
}

}  // namespace rk::source
