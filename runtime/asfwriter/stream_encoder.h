// Encodes one stream of the writer on threads of its own and hands the
// packets to the muxer: a video or an audio encoder (EncodingPipeline holds
// what they share).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dshow.h"
#include "runtime/asfwriter/muxer.h"
#include "runtime/asfwriter/profile_stream.h"
#include "runtime/codec/media_type.h"

namespace rk::asfwriter {

class StreamEncoder {
public:
    using OnEnd = std::function<void(HRESULT, const std::string&)>;

    // The encoder for `ps` fed with `input` (the pin's type).
    static HRESULT Create(const ProfileStream& ps, const codec::MediaType& input, std::unique_ptr<StreamEncoder>& out,
                          std::string& error);
    virtual ~StreamEncoder() = default;

    virtual const codec::MediaType& CompressedType() const = 0;

    // `onEnd` runs on the encoding thread with the outcome once the stream
    // has been handed to the muxer completely, or has failed; not when the
    // stream is stopped before its end. A failure, with `error` saying why,
    // when the threads cannot be started (none then runs).
    virtual HRESULT Start(Muxer* muxer, size_t index, OnEnd onEnd, std::string& error) = 0;
    // Joins the threads; queued samples are dropped.
    virtual void Stop() = 0;

    // From the input pin: waits while the queue is full. A failure once the
    // stream failed or was stopped.
    virtual HRESULT Queue(IMediaSample* pSample) = 0;
    virtual HRESULT QueueEnd() = 0;
};

}  // namespace rk::asfwriter
