// The FFmpeg side of codec::Decoder (decoder.h), inside the codec module only.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/decoder.h"

namespace rk::codec {

class PictureScaler;
class SampleFormatter;
class AudioClock;
class PictureClock;

}  // namespace rk::codec

namespace rk::codec::ff {

// Compressed packets enter through the Send overloads and decoded frames leave through Receive,
// with packets and finished audio frames held in queues in between.
class Decoder final : public codec::Decoder {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class Decoder;
        Key() = default;
    };

public:
    explicit Decoder(Key);
    // Same parameter list as createDecoderFromAm in ModuleTable; the result is handed back as the
    // interface type.
    static HRESULT Create(const AM_MEDIA_TYPE& compressed, std::unique_ptr<codec::Decoder>& out, std::string* error = nullptr);
    static HRESULT Create(const MediaType& compressed, std::unique_ptr<codec::Decoder>& out, std::string* error = nullptr);
    static bool CanDecode(const AM_MEDIA_TYPE& compressed);
    // Defined out of line: the unique_ptr members point to types only declared here, and deleting
    // them needs the full definitions.
    ~Decoder() override;
    const MediaType& InputType() const override { return m_input; }
    const std::vector<MediaType>& OutputTypes() const override { return m_outputs; }
    HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) override;
    HRESULT SetOutputType(const MediaType& mt) override;
    const MediaType& OutputType() const override { return m_output; }
    // A start of 0 is a valid time, so a packet without a stamp is marked by hasTime = false.
    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime = true) override;
    HRESULT Send(const Packet& packet) override;
    HRESULT SendEndOfStream() override;
    HRESULT Receive(Frame& frame) override;
    void Flush() override;
    const std::string& LastError() const override { return m_lastError; }

private:
    HRESULT Open(const MediaType& compressed);
    // Takes ownership of the packet.
    HRESULT Queue(AvPtr<AVPacket> pkt);
    AvPtr<AVPacket> MakePacket(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime);
    HRESULT ConvertPicture(Frame& frame);
    HRESULT ConvertAudio();
    HRESULT DrainAudio();

    MediaType m_input;
    MediaType m_output;
    std::vector<MediaType> m_outputs;
    AvPtr<AVCodecContext> m_ctx;
    AvPtr<AVFrame> m_frame;
    std::deque<AvPtr<AVPacket>> m_pending;
    // Its output layout is fixed at creation, so another output type needs another scaler.
    std::unique_ptr<PictureScaler> m_scaler;
    std::unique_ptr<SampleFormatter> m_formatter;
    std::string m_lastError;
    std::unique_ptr<AudioClock> m_clock;
    // With stamps 0, 40 and 80 sent as tags 0 to 2, a picture tagged 2 under a reorder of 1 drops
    // stamp 0 and takes 40. Reset restarts tags at 0, so no earlier packet's picture may be
    // matched after it.
    std::unique_ptr<PictureClock> m_pictureClock;  // video only
    std::deque<Frame> m_ready;  // stamped audio frames not yet handed out
    bool m_draining = false;    // end of stream sent
    bool m_drained = false;     // ... and everything handed out after it
    REFERENCE_TIME m_avgTimePerFrame = 0;
    // Empty is distinct from a picture at time 0.
    std::optional<REFERENCE_TIME> m_lastPicture;
};

}  // namespace rk::codec::ff
