// Internal (includes FFmpeg): error mapping and the send/receive exchange
// that decoders and encoders share.
#pragma once

#include <deque>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/status.h"

namespace rk::codec {

// What failed, which decides what a generic number means: FFmpeg passes a
// failed allocation up as ENOMEM in most places but as a bare -1 (EPERM)
// in others, and a decoder says -1 of data it cannot read.
enum class AvCall {
    Codec,       // opening a codec, encoding, converting: -1 is a failed allocation
    Decoding,    // a decoder's exchange: -1 is data it could not decode
    File,        // opening, reading or seeking a file: EPERM and EACCES are what they say
    Allocation,  // a call that only allocates: E_OUTOFMEMORY whatever the number
};

// Maps an FFmpeg error of the call to our HRESULT and records "<what>:
// <FFmpeg text>". ENOMEM is E_OUTOFMEMORY from every call.
HRESULT AvFailure(int err, const std::string& what, std::string& lastError, AvCall call = AvCall::Codec);
// Records a failure that FFmpeg did not report and returns `hr`.
HRESULT Failure(HRESULT hr, const std::string& text, std::string& lastError);

// The state of one exchange with a codec.
enum class Flow {
    kOk,         // accepted an input / produced an output
    kNeedInput,  // (receive) wants input first; (send) must be drained first
    kEnded,      // fully drained after the end of stream
    kFailed,     // error; the HRESULT and text say what
};

// One step each way; `in`/`out` null means end of stream on send.
Flow SendTo(AVCodecContext* ctx, const AVPacket* in, HRESULT& hr, std::string& lastError);
Flow SendTo(AVCodecContext* ctx, const AVFrame* in, HRESULT& hr, std::string& lastError);
Flow ReceiveFrom(AVCodecContext* ctx, AVFrame* out, HRESULT& hr, std::string& lastError);
Flow ReceiveFrom(AVCodecContext* ctx, AVPacket* out, HRESULT& hr, std::string& lastError);

// Inputs waiting for the codec to accept them; a null entry is the end of
// stream. Kept so that Send never has to refuse a sample.
template <class In>
using InputQueue = std::deque<AvPtr<In>>;

// Feeds queued inputs until the codec is full. An input the codec rejects
// is dropped and its failure returned; the rest stay queued.
template <class In>
HRESULT FeedQueued(AVCodecContext* ctx, InputQueue<In>& queue, std::string& lastError) {
    while (!queue.empty()) {
        HRESULT hr = S_OK;
        Flow f = SendTo(ctx, queue.front().get(), hr, lastError);
        if (f == Flow::kNeedInput) return S_OK;  // full: drain outputs first
        queue.pop_front();
        if (f == Flow::kFailed) return hr;
    }
    return S_OK;
}

// Pulls one output, feeding queued inputs whenever the codec asks for more:
// S_OK with an output, S_FALSE when input is needed or the codec has ended
// (`ended` set), a failure when the codec reports one (it stays usable).
template <class In, class Out>
HRESULT PullOne(AVCodecContext* ctx, InputQueue<In>& queue, Out* out, bool& ended, std::string& lastError) {
    for (;;) {
        HRESULT hr = S_OK;
        switch (ReceiveFrom(ctx, out, hr, lastError)) {
            case Flow::kOk:
                return S_OK;
            case Flow::kEnded:
                ended = true;
                return S_FALSE;
            case Flow::kFailed:
                return hr;
            case Flow::kNeedInput:
                if (queue.empty()) return S_FALSE;
                hr = FeedQueued(ctx, queue, lastError);
                if (FAILED(hr)) return hr;
                break;
        }
    }
}

// Limits that keep sizes taken from untrusted headers sane.
// 4096 covers DCI 4K; an RGB32 picture then stays under 64 MB.
inline constexpr int kMaxDimension = 4096;
inline constexpr int kMaxChannels = 64;
inline constexpr int kMaxRate = 768000;
inline constexpr size_t kMaxExtradata = 1 << 20;

// Routes FFmpeg's logging to us: its errors go into the next failure's
// text instead of stderr (echoed as well when RK_FFMPEG_LOG is set).
void QuietLogs();

using AvParams = AvPtr<AVCodecParameters>;

// FFmpeg's own threads for a decoder: its share of the thread budget where
// it supports them, else one. Encoders always take one (see ff_encoder).
int DecoderThreads(const AVCodec* codec);

// 100-ns units.
inline constexpr AVRational kHundredNs{1, 10000000};

}  // namespace rk::codec
