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

#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::codec {

struct VideoEncoderSettings {
    GUID subtype = MEDIASUBTYPE_WMV2;  // WMV2, WMV1 or MP43
    LONG width = 320;                  // even, positive
    LONG height = 240;
    REFERENCE_TIME avgTimePerFrame = 333333;
    DWORD bitrate = 500000;               // bits per second
    REFERENCE_TIME keyFrameSpacing = 0;   // 100-ns; 0 = every 5 s
    // How far (100-ns of the bit rate) the rate control may stray from the
    // rate at least; it may always stray by as many seconds as the bits per
    // pixel (at least 0.1 s).
    REFERENCE_TIME rateTolerance = 0;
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
public:
    // On failure `error`, when given, gets the reason as text.
    static HRESULT CreateVideo(const VideoEncoderSettings& settings, std::unique_ptr<Encoder>& out,
                               std::string* error = nullptr);
    static HRESULT CreateAudio(const AudioEncoderSettings& settings, std::unique_ptr<Encoder>& out,
                               std::string* error = nullptr);

    virtual ~Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Video: VIDEOINFOHEADER, biCompression the FOURCC, extradata after it.
    // Audio: WAVEFORMATEX with the format tag, cbSize = extradata size,
    // nBlockAlign = the encoder's block, nAvgBytesPerSec = bitrate / 8.
    virtual const MediaType& CompressedType() const = 0;
    virtual const MediaType& InputType() const = 0;
    // Audio: samples per channel of one encoded block; video: 1.
    virtual int FrameSamples() const = 0;

    // Video: one picture in the input layout with its start time (pictures
    // closer than a frame to the previous one are dropped). Audio: PCM of any
    // length; `start` of the first call sets the clock, later calls continue
    // it sample by sample.
    virtual HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start) = 0;
    // The same for bytes held by shared owners. A video encoder whose input
    // is I420 or YV12 of its own size takes a reference to the picture
    // instead of copying it, so the bytes must not change while anyone
    // holds them.
    virtual HRESULT Send(std::shared_ptr<const std::vector<BYTE>> bytes, REFERENCE_TIME start) = 0;
    virtual HRESULT SendEndOfStream() = 0;
    // Video: the next picture sent becomes a key frame.
    virtual void ForceKeyFrame() = 0;
    // S_OK with a packet (start, duration, keyFrame set); S_FALSE when more
    // input is needed or, after the end of stream, when drained. Audio
    // packets are stamped with the time of the sound they decode to; the
    // first two (the codec's priming and a block of silence, which decoders
    // swallow) lie before the first sample, so a writer needs two blocks of
    // preroll (under 200 ms). All sound sent comes out, followed by under
    // two blocks of silence (the last block's padding and the flush).
    virtual HRESULT Receive(Packet& packet) = 0;

    virtual const std::string& LastError() const = 0;

protected:
    Encoder() = default;
};

}  // namespace rk::codec
