// Internal (includes FFmpeg): media types to codec parameters and back. The
// subtype or format tag picks the codec through FFmpeg's RIFF tables; our
// private subtype carries FFmpeg's codec id for the rest.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "runtime/base/codecs.h"
#include "runtime/codec/media_type.h"

namespace rk::codec {

// The codec id a compressed type names, AV_CODEC_ID_NONE when none does.
AVCodecID CodecIdOf(const MediaType& type);

// FFmpeg's codec for a row of the codec table.
AVCodecID CodecIdOf(const rk::base::CodecEntry& entry);

// The codec an encoder uses for `subtype`: a row of the codec table that
// recompression can write, else AV_CODEC_ID_NONE.
AVCodecID EncoderIdOf(const GUID& subtype, rk::base::MediaKind kind);

// Fills `par` (fresh from avcodec_parameters_alloc) from `type`:
// E_UNSUPPORTED when no codec fits, E_INVALID_DATA for a malformed block.
HRESULT ParamsFromType(const MediaType& type, AVCodecParameters* par, std::string& lastError);

// The compressed media type for a demuxed stream; `frameRate` may be 0/0.
HRESULT TypeFromParams(const AVCodecParameters* par, AVRational frameRate, MediaType& type,
                       std::string& lastError);

}  // namespace rk::codec
