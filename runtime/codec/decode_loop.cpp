/*
 * Wraps a decoder so that damaged data costs a sample or a frame and not the whole decode. Results
 * of sending and receiving go through Dropped, which counts E_INVALID_DATA and turns it into
 * S_FALSE. Next alternates Receive and Feed until a frame, the drained end or a failure comes.
 */
#include "runtime/codec/decode_loop.h"

#include <utility>

#include "runtime/codec/status.h"

namespace rk::codec {
// A damaged sample is dropped: the decoder stays usable.
HRESULT DecodeLoop::Dropped(HRESULT hr) {
    if (hr != E_INVALID_DATA) return hr;
    ++m_rejected;
    m_rejectedWhy = m_decoder->LastError();
    return S_FALSE;
}

size_t DecodeLoop::TakeRejected(std::string* why) {
    // Only the count is reset; the reason stays, so it means something new only when the count is
    // not zero.
    if (why) *why = m_rejectedWhy;
    return std::exchange(m_rejected, 0);
}

DecodeLoop::DecodeLoop(std::unique_ptr<Decoder> decoder) : m_decoder(std::move(decoder)) {}
DecodeLoop::~DecodeLoop() = default;

HRESULT DecodeLoop::Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime) {
    return Dropped(m_decoder->Send(data, size, start, keyFrame, hasTime));
}

HRESULT DecodeLoop::Send(const Packet& packet) { return Dropped(m_decoder->Send(packet)); }

HRESULT DecodeLoop::SendEndOfStream() {
    m_ended = true;
    const HRESULT hr = Dropped(m_decoder->SendEndOfStream());
    // S_FALSE here means that a queued sample was damaged, not that the end was refused.
    return hr == S_FALSE ? S_OK : hr;
}

HRESULT DecodeLoop::Receive(Frame& frame) { return Dropped(m_decoder->Receive(frame)); }

// Damaged packets are dropped without asking for frames in between, so the
// decoder sees the same calls whichever way its input arrives.
HRESULT DecodeLoop::Feed(const PacketReader& read) {
    for (;;) {
        Packet packet;
        if (read(packet) != S_OK) break;
        const HRESULT hr = Send(packet);
        // A packet that was taken ends the round, so that Next can ask for a frame; only a dropped
        // one reads on.
        if (hr != S_FALSE) return hr;
    }
    return SendEndOfStream();
}

HRESULT DecodeLoop::Next(Frame& frame, const PacketReader& read) {
    for (;;) {
        HRESULT hr = Receive(frame);
        if (hr != S_FALSE) return hr;
        if (m_ended) return S_FALSE;
        hr = Feed(read);
        if (FAILED(hr)) return hr;
    }
}

void DecodeLoop::Flush() {
    m_decoder->Flush();
    m_ended = false;
}

}  // namespace rk::codec
