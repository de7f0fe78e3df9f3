/*
 * Reads a local media file through libavformat and hands out its audio and video packets with
 * times in 100-ns units. Open builds the object and OpenFile fills it: the file is probed, each
 * usable stream gets a media type, and m_streamMap records where it landed in m_streams.
 * ReadPacket uses that map to renumber packets and to drop those of other streams. ReadPacket
 * subtracts the file's start offset and Seek adds it back, so callers see a clock that begins at
 * 0.
 */
#include "runtime/codec/ff_demuxer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "runtime/codec/av_util.h"
#include "runtime/codec/codec_params.h"

namespace rk::codec::ff {
namespace {

// Offsets every time so the file starts at 0 even when the container's clock
// does not (MPEG streams, for one).
int64_t StartOffset(const AVFormatContext* fmt) {
    return fmt->start_time != AV_NOPTS_VALUE ? av_rescale(fmt->start_time, 10, 1) : 0;  // AV_TIME_BASE is 1e6
}

}  // namespace

Demuxer::Demuxer(Key) {}
Demuxer::~Demuxer() = default;

HRESULT Demuxer::Open(const std::string& path, std::unique_ptr<codec::Demuxer>& out, std::string* error) {
    auto d = std::make_unique<Demuxer>(Key{});
    HRESULT hr = d->OpenFile(path);
    if (FAILED(hr)) {
        // The text is copied out here because the failed object, and its message with it, is
        // destroyed on return; `out` stays untouched.
        if (error) *error = d->LastError();
        return hr;
    }
    out = std::move(d);
    return S_OK;
}

HRESULT Demuxer::OpenFile(const std::string& path) {
    QuietLogs();
    // Check the file ourselves first: FFmpeg would try a URL or report a
    // directory only vaguely.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the message string may change errno. ENOTDIR (a path such
        // as "a.txt/b") is passed on as ENOENT.
        const int err = errno;
        return AvFailure(AVERROR(err == ENOTDIR ? ENOENT : err), "Cannot open " + path, m_lastError, AvCall::File);
    }
    // A FIFO with no writer would block FFmpeg's open for ever.
    if (!S_ISREG(st.st_mode)) return Failure(E_BAD_FORMAT, "Cannot open " + path + ": not a file", m_lastError);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a name with a colon from reading as a URL.
    int ret = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        HRESULT hr = AvFailure(ret, "Cannot open " + path, m_lastError, AvCall::File);
        return hr == E_INVALID_DATA ? E_BAD_FORMAT : hr;
    }
    // Ownership starts only here: a failed avformat_open_input has already freed the context.
    m_fmt.reset(raw);
    ret = avformat_find_stream_info(raw, nullptr);
    if (ret < 0) return Failure(E_BAD_FORMAT, "Cannot read the streams of " + path, m_lastError);
    m_packet.reset(av_packet_alloc());
    if (!m_packet) return Failure(E_OUTOFMEMORY, "Out of memory", m_lastError);

    // One entry per container stream, -1 meaning left out. With subtitles, video and audio in that
    // order the map ends as -1, 0, 1.
    m_streamMap.assign(raw->nb_streams, -1);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* s = raw->streams[i];
        const AVCodecParameters* par = s->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO && par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        // An attached picture is cover art, reported as a video stream but holding a single still.
        if (par->codec_id == AV_CODEC_ID_NONE || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        StreamInfo info;
        std::string ignored;
        if (FAILED(TypeFromParams(par, rate, info.type, ignored))) continue;  // a stream we cannot describe
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0) info.duration = av_rescale_q(s->duration, s->time_base, kHundredNs);
        m_streamMap[i] = static_cast<int>(m_streams.size());
        m_streams.push_back(std::move(info));
    }
    if (m_streams.empty()) return Failure(E_BAD_FORMAT, path + " has no audio or video stream", m_lastError);
    if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0) {
        m_duration = av_rescale(raw->duration, 10, 1);
    } else {
        for (const StreamInfo& s : m_streams) m_duration = std::max(m_duration, s.duration);
    }
    return S_OK;
}

HRESULT Demuxer::ReadPacket(Packet& packet) {
    for (;;) {
        av_packet_unref(m_packet.get());
        const int ret = av_read_frame(m_fmt.get(), m_packet.get());
        if (ret == AVERROR_EOF) return S_FALSE;
        if (ret < 0) {
            HRESULT hr = AvFailure(ret, "Reading failed", m_lastError, AvCall::File);
            return hr == E_INVALID_DATA || hr == E_OUTOFMEMORY ? hr : E_READ_FAULT;
        }
        const AVPacket* p = m_packet.get();
        // Some containers reveal streams while being read, so an index can lie past the map made
        // at open time.
        if (p->stream_index < 0 || static_cast<size_t>(p->stream_index) >= m_streamMap.size() ||
            m_streamMap[p->stream_index] < 0)
            continue;
        const AVStream* s = m_fmt->streams[p->stream_index];
        const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        packet.stream = m_streamMap[p->stream_index];
        packet.data.assign(p->data, p->data + p->size);
        packet.hasTime = ts != AV_NOPTS_VALUE;
        // In a file starting at 1.4 s, a packet stamped 1.5 s gets 15000000 - 14000000 = 1000000.
        packet.start = packet.hasTime ? av_rescale_q(ts, s->time_base, kHundredNs) - StartOffset(m_fmt.get()) : 0;
        packet.duration = p->duration > 0 ? av_rescale_q(p->duration, s->time_base, kHundredNs) : 0;
        packet.keyFrame = (p->flags & AV_PKT_FLAG_KEY) != 0;
        packet.skipStart = packet.skipEnd = 0;
        size_t sideSize = 0;
        // Two little-endian 32-bit sample counts, start then end, put together byte by byte so
        // that host byte order and alignment do not matter. Bytes 40 08 00 00 (hex) give 2112.
        if (const uint8_t* side = av_packet_get_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, &sideSize); side && sideSize >= 8) {
            for (int i = 0; i < 4; ++i) {
                packet.skipStart |= static_cast<unsigned>(side[i]) << (8 * i);
                packet.skipEnd |= static_cast<unsigned>(side[4 + i]) << (8 * i);
            }
        }
        av_packet_unref(m_packet.get());
        return S_OK;
    }
}

HRESULT Demuxer::Seek(REFERENCE_TIME time) {
    const int64_t target = av_rescale(std::max<REFERENCE_TIME>(time, 0) + StartOffset(m_fmt.get()), 1, 10);
    // Stream -1 makes the target count in microseconds. With the target as upper bound too, the
    // seek cannot land after the requested time.
    const int ret = avformat_seek_file(m_fmt.get(), -1, INT64_MIN, target, target, 0);
    if (ret < 0) return AvFailure(ret, "Seeking failed", m_lastError, AvCall::File);
    return S_OK;
}

}  // namespace rk::codec::ff
