// The send/receive rules every user of a Decoder follows, in one place, so
// that the render engine's clips (packets pulled from a media source) and
// the tests of a codec treat damage, the end of the stream and failures
// alike:
// - a sample the codec rejects as damaged is dropped, and decoding goes on;
// - a frame the codec rejects counts as "needs more input";
// - the end of the stream drains every frame still held;
// - anything else (out of memory, a sample after the end) is a failure.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/codec/decoder.h"
#include "runtime/codec/sample.h"

namespace rk::codec {

class DecodeLoop {
public:
    explicit DecodeLoop(std::unique_ptr<Decoder> decoder);
    ~DecodeLoop();
    DecodeLoop(const DecodeLoop&) = delete;
    DecodeLoop& operator=(const DecodeLoop&) = delete;

    Decoder& Codec() { return *m_decoder; }
    const Decoder& Codec() const { return *m_decoder; }

    // S_OK when the decoder took the sample, S_FALSE when it was damaged and
    // dropped (go on with the next one), a failure otherwise.
    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime);
    HRESULT Send(const Packet& packet);
    // Ends the input; damage found while draining is dropped like a damaged
    // sample. S_OK, or a failure.
    HRESULT SendEndOfStream();
    // S_OK with a frame, S_FALSE when more input is needed or, after the
    // end of stream, when drained; a failure otherwise.
    HRESULT Receive(Frame& frame);

    // S_OK with a packet for the decoder, S_FALSE when there is no more
    // input (the end, or a read that stopped: the reader says why itself).
    using PacketReader = std::function<HRESULT(Packet&)>;
    // The next frame, reading input from `read` as the decoder asks for it
    // and ending the stream when `read` has no more. S_OK with a frame,
    // S_FALSE once drained, a failure when the decoder fails. Every round
    // consumes a packet or ends the stream, so this always gets somewhere.
    HRESULT Next(Frame& frame, const PacketReader& read);
    bool Ended() const { return m_ended; }

    // Drops everything buffered; decoding starts over at a key frame.
    void Flush();

    const std::string& LastError() const { return m_decoder->LastError(); }

    // Samples and frames dropped as damaged since the last call, and the
    // reason given for the latest of them.
    size_t TakeRejected(std::string* why = nullptr);

private:
    HRESULT Feed(const PacketReader& read);
    HRESULT Dropped(HRESULT hr);

    std::unique_ptr<Decoder> m_decoder;
    bool m_ended = false;
    size_t m_rejected = 0;
    std::string m_rejectedWhy;
};

}  // namespace rk::codec
