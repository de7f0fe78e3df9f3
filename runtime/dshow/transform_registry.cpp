#include "runtime/dshow/transform_registry.h"

#include "runtime/dshow/clsids.h"

namespace rk::dshow {
namespace {

constexpr TransformEntry kTransforms[] = {
    {CLSID_RkDecoder, L"Decoder"},
    {CLSID_RkColorConverter, L"Color Space Converter"},
    {CLSID_RkAudioConverter, L"Audio Converter"},
};

}  // namespace

std::span<const TransformEntry> TransformRegistry() { return kTransforms; }

}  // namespace rk::dshow
