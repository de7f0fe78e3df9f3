/*
 * Chooses the encoder class from the profile stream's kind alone; the input type is passed on and
 * plays no part in the choice.
 */
#include "runtime/asfwriter/stream_encoder.h"

#include "runtime/asfwriter/audio_stream_encoder.h"
#include "runtime/asfwriter/video_stream_encoder.h"

namespace rk::asfwriter {

HRESULT StreamEncoder::Create(const ProfileStream& ps, const codec::MediaType& input,
                              std::unique_ptr<StreamEncoder>& out, std::string& error) {
    return ps.video ? VideoStreamEncoder::Create(ps, input, out, error)
                    : AudioStreamEncoder::Create(ps, input, out, error);
}

}  // namespace rk::asfwriter
