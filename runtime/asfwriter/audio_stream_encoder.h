// Encodes a sound stream: the pin's samples, resampled to the encoder's
// rate and channels where they differ, on the pipeline's encoding thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/asfwriter/encoding_pipeline.h"
#include "runtime/codec/audio_converter.h"
#include "runtime/codec/encoder.h"

namespace rk::asfwriter {

class AudioStreamEncoder final : public EncodingPipeline {
public:
    static HRESULT Create(const ProfileStream& ps, const codec::MediaType& input, std::unique_ptr<StreamEncoder>& out,
                          std::string& error);
    ~AudioStreamEncoder() override { Stop(); }

    const codec::MediaType& CompressedType() const override { return m_encoder->CompressedType(); }
    HRESULT Queue(IMediaSample* pSample) override;

private:
    HRESULT Encode(Item& item, std::string& error) override;
    HRESULT Drain(std::string& error);

    std::unique_ptr<codec::Encoder> m_encoder;
    std::unique_ptr<codec::AudioConverter> m_converter;  // null when the sound goes in as it comes
    std::vector<BYTE> m_converted;
};

}  // namespace rk::asfwriter
