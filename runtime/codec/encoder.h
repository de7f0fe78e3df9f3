// An encoder for one ASF stream (libavcodec's wmv2, wmv1, msmpeg4 or wmav2):
// uncompressed samples in, compressed packets out, plus the media type that
// describes the stream to players.
//
// Use: CreateVideo or CreateAudio, read CompressedType(), then Send and
// Receive until S_FALSE; at the end SendEndOfStream and Receive until S_FALSE.
// One thread at a time per object.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::codec {

class PictureScaler;

struct VideoEncoderSettings {
    GUID subtype = MEDIASUBTYPE_WMV2;  // WMV2, WMV1 or MP43
    LONG width = 320;                  // even, positive
    LONG height = 240;
    REFERENCE_TIME avgTimePerFrame = 333333;
    DWORD bitrate = 500000;               // bits per second
    REFERENCE_TIME keyFrameSpacing = 0;   // 100-ns; 0 = every 5 s
    // Layout of the pictures Send receives: RGB32, RGB24, I420 or YV12 of any
    // size (scaled to width x height). GUID_NULL input = RGB32 at the size.
    MediaType input;
};

struct AudioEncoderSettings {
    GUID subtype = MEDIASUBTYPE_WMAUDIO2;  // WMAUDIO2 (0x161) or MSAUDIO1 (0x160)
    DWORD rate = 44100;
    WORD channels = 2;
    DWORD bitrate = 128000;
    // Send receives 16-bit interleaved PCM at rate and channels.
};

class Encoder {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class Encoder;
        Key() = default;
    };

public:
    explicit Encoder(Key);
    // On failure `error`, when given, gets the reason as text.
    static HRESULT CreateVideo(const VideoEncoderSettings& settings, std::unique_ptr<Encoder>& out,
                               std::string* error = nullptr);
    static HRESULT CreateAudio(const AudioEncoderSettings& settings, std::unique_ptr<Encoder>& out,
                               std::string* error = nullptr);
    // The same with the common settings spelled out; pictures come as RGB32
    // at width x height, `keyFrameSpacing` in 100-ns (0 = every 5 s).
    static HRESULT CreateVideo(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame,
                               DWORD bitrate, REFERENCE_TIME keyFrameSpacing, std::unique_ptr<Encoder>& out);
    static HRESULT CreateAudio(const GUID& subtype, DWORD rate, WORD channels, DWORD bitrate,
                               std::unique_ptr<Encoder>& out);

    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Video: VIDEOINFOHEADER, biCompression the FOURCC, extradata after it.
    // Audio: WAVEFORMATEX with the format tag, cbSize = extradata size,
    // nBlockAlign = the encoder's block, nAvgBytesPerSec = bitrate / 8.
    const MediaType& CompressedType() const { return compressed_; }
    const MediaType& InputType() const { return input_; }
    // Audio: samples per channel of one encoded block; video: 1.
    int FrameSamples() const { return frameSamples_; }

    // Video: one picture in the input layout with its start time (pictures
    // closer than a frame to the previous one are dropped). Audio: PCM of any
    // length; `start` of the first call sets the clock, later calls continue
    // it sample by sample.
    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start);
    HRESULT SendEndOfStream();
    // S_OK with a packet (start, duration, keyFrame set); S_FALSE when more
    // input is needed or, after the end of stream, when drained. Audio
    // packets are stamped with the time of the sound they decode to; the
    // first two (the codec's priming and a block of silence, which decoders
    // swallow) lie before the first sample, so a writer needs two blocks of
    // preroll (under 200 ms). All sound sent comes out, followed by under
    // two blocks of silence (the last block's padding and the flush).
    HRESULT Receive(Packet& packet);

    const std::string& LastError() const { return lastError_; }

private:
    HRESULT OpenVideo(const VideoEncoderSettings& s);
    HRESULT OpenAudio(const AudioEncoderSettings& s);
    HRESULT SendVideo(const BYTE* data, size_t size, REFERENCE_TIME start);
    HRESULT SendAudio(const BYTE* data, size_t size, REFERENCE_TIME start);
    HRESULT EncodeAudioBlock(const BYTE* pcm, int samples);
    HRESULT Queue(AvPtr<AVFrame> frame);

    MediaType compressed_;
    MediaType input_;
    AvPtr<AVCodecContext> ctx_;
    AvPtr<AVPacket> packet_;
    std::deque<AvPtr<AVFrame>> pending_;  // null entry = end of stream
    size_t audioRead_ = 0;           // consumed bytes at the front of audioBuffer_
    std::unique_ptr<PictureScaler> scaler_;
    std::vector<BYTE> audioBuffer_;  // PCM not yet a whole block
    std::string lastError_;
    int frameSamples_ = 1;
    bool video_ = false;
    bool ended_ = false;
    REFERENCE_TIME avgTimePerFrame_ = 0;
    REFERENCE_TIME clockBase_ = 0;   // time of the first picture or sample
    bool clockValid_ = false;
    long long nextPts_ = 0;          // in the codec's time base
    long long lastPts_ = -1;
};

}  // namespace rk::codec
