#include "runtime/des/clip_reader.h"

#include <cstdio>
#include <set>

#include "platform/dshow.h"
#include "platform/qedit.h"
#include "platform/wmsdk.h"
#include "runtime/base/log.h"
#include "runtime/base/mutex.h"
#include "runtime/des/shared_reads.h"

namespace rk::des {
namespace {

// The files found wholly damaged in this process.
struct NothingFrom {
    base::Mutex lock;
    std::set<std::string> paths GUARDED_BY(lock);
};
NothingFrom& Nothing() {
    static NothingFrom nothing;
    return nothing;
}

}  // namespace

ClipReader::ClipReader() = default;
ClipReader::~ClipReader() = default;

HRESULT ClipReader::Open(const std::string& path, const GUID& major, std::string& error, SharedReads* reads,
                         size_t occurrence) {
    m_path = path;
    HRESULT hr = reads ? reads->Open(path, occurrence, major, m_source, error)
                       : source::OpenMediaSource(path, m_source, &error);
    if (FAILED(hr)) return hr;
    if (m_source->IsProtected()) {
        error = "the file is protected";
        return NS_E_PROTECTED_CONTENT;
    }
    const auto& streams = m_source->Streams();
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].type.majortype != major) continue;
        m_type = streams[i].type;
        m_stream = static_cast<int>(i);
        m_name = DescribeStream(m_type, streams[i].number, streams[i].image);
        ReportOpened();
        return S_OK;
    }
    error = "the file has no stream of this kind";
    return VFW_E_UNSUPPORTED_STREAM;
}

// A read that fails ends the clip where it is, as a player stops at the
// point a file cannot be read any further: the rest is black or silence,
// and the readers say what happened in the debugger output.
HRESULT ClipReader::Read(codec::Packet& packet) {
    if (!m_source || m_stream < 0) return S_FALSE;
    for (;;) {
        packet = codec::Packet{};  // nothing of a skipped stream's sample stays
        HRESULT hr = m_source->Read(packet);
        if (hr == S_FALSE) {
            ReportEnd();
            return S_FALSE;
        }
        // A file cut short or replaced under the reader is no damage to
        // play past: what it would give is not what the user chose.
        if (hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) {
            base::Log({"render engine", base::Quoted(m_path)}, m_source->LastError());
            return hr;
        }
        if (FAILED(hr)) {
            ReportReadStop(m_source->LastError());
            ReportEnd();
            return S_FALSE;
        }
        if (packet.stream == m_stream) return S_OK;
    }
}

void ClipReader::ReportReadStop(const std::string& why) {
    base::Log({"render engine", base::Quoted(m_path)}, "reading stopped, the clip ends here: " + why);
}

// What the join leaves out of the file, said once for each file whichever
// group's clip opens it first.
void ClipReader::ReportOpened() {
    const std::string file = base::Quoted(m_path);
    for (const std::string& s : m_source->NotOffered()) base::LogOnce({"render engine", file}, s + " is not carried");
    bool audio = false, video = false;
    for (const source::Stream& s : m_source->Streams()) {
        bool& first = s.type.IsAudio() ? audio : video;
        if (!first) {
            first = true;
            continue;
        }
        const char* major = s.type.IsAudio() ? "audio" : "video";
        base::LogOnce({"render engine", file},
                      DescribeStream(s.type, s.number, s.image) + " is not carried (only the first " + major +
                          " stream is)");
    }
}

// What the file lost, once reading has reached its end.
void ClipReader::ReportEnd() {
    if (m_ended) return;
    m_ended = true;
    const source::ReadTally t = m_source->Tally();
    for (int stream : t.cutShort)
        base::LogOnce({"render engine", base::Quoted(m_path)},
                      "the last sample of stream " + std::to_string(stream) +
                          " is cut short by the end of the file and dropped");
    // The reader itself warns of the damage; a part left empty by it needs
    // no word of its own.
    if (t.packets > 0 && t.damaged == t.packets) {
        NothingFrom& nothing = Nothing();
        base::MutexLock lock(nothing.lock);
        nothing.paths.insert(m_path);
    }
}

bool ContributedNothing(const std::string& path) {
    NothingFrom& nothing = Nothing();
    base::MutexLock lock(nothing.lock);
    return nothing.paths.count(path) != 0;
}

std::string DescribeStream(const codec::MediaType& type, int number, bool image) {
    std::string name = type.IsAudio() ? "audio stream" : image ? "image stream" : type.IsVideo() ? "video stream" : "stream";
    if (number >= 0) name += " " + std::to_string(number);
    char detail[48] = "";
    if (auto wave = type.Wave()) {
        std::snprintf(detail, sizeof detail, " (format tag 0x%04X)", wave->wFormatTag);
    } else if (auto vih = type.VideoInfo()) {
        const DWORD cc = vih->bmiHeader.biCompression;
        char fourcc[5] = {};
        bool printable = true;
        for (int i = 0; i < 4; ++i) {
            fourcc[i] = static_cast<char>((cc >> (8 * i)) & 0xFF);
            if (fourcc[i] < 0x20 || fourcc[i] > 0x7E) printable = false;
        }
        if (printable)
            std::snprintf(detail, sizeof detail, " (FOURCC '%s')", fourcc);
        else
            std::snprintf(detail, sizeof detail, " (compression 0x%08X)", static_cast<unsigned>(cc));
    }
    return name + detail;
}

HRESULT MakeClipDecoder(const codec::MediaType& compressed, const GUID& major, const codec::MediaType* output,
                        std::unique_ptr<codec::DecodeLoop>& out, std::string& error) {
    std::unique_ptr<codec::Decoder> decoder;
    HRESULT hr = codec::Decoder::Create(compressed, decoder);
    if (FAILED(hr)) {
        error = "no decoder for the stream";
        return hr;
    }
    if (output && major == MEDIATYPE_Video) {
        hr = decoder->SetOutputType(*output);
        if (FAILED(hr)) {
            error = "the decoder cannot give the group's picture format";
            return hr;
        }
    }
    out = std::make_unique<codec::DecodeLoop>(std::move(decoder));
    return S_OK;
}

}  // namespace rk::des
