/*
 * Holds the fixed table that ConnectThrough walks from the top, so the decoder is tried before
 * either converter; the returned span views static storage.
 */
#include "runtime/dshow/transform_registry.h"

#include "runtime/dshow/classes.h"
#include "runtime/dshow/clsids.h"

namespace rk::dshow {
namespace {

constexpr TransformEntry kTransforms[] = {
    {CLSID_RkDecoder, L"Decoder", CreateDecoderFilter},
    {CLSID_RkColorConverter, L"Color Space Converter", CreateColorConverterFilter},
    {CLSID_RkAudioConverter, L"Audio Converter", CreateAudioConverterFilter},
};

}  // namespace

std::span<const TransformEntry> TransformRegistry() { return kTransforms; }

}  // namespace rk::dshow
