// The module's side of module.h: its one exported function hands out the
// factories defined in this library.
#include "runtime/codec/module.h"

#include "runtime/codec/ff_audio_converter.h"
#include "runtime/codec/ff_decoder.h"
#include "runtime/codec/ff_demuxer.h"
#include "runtime/codec/ff_encoder.h"
#include "runtime/codec/ff_video_converter.h"

namespace {

using namespace rk::codec;
namespace ff = rk::codec::ff;

// Entries are positional and must follow the member order of ModuleTable; the casts pick one
// overload of Create. The layout check compares a version and type sizes, not the slots, so a
// changed slot list goes unnoticed unless the version in ThisLayout changes too.
const ModuleTable kTable = {
    ThisLayout(),
    static_cast<HRESULT (*)(const AM_MEDIA_TYPE&, std::unique_ptr<Decoder>&, std::string*)>(&ff::Decoder::Create),
    static_cast<HRESULT (*)(const MediaType&, std::unique_ptr<Decoder>&, std::string*)>(&ff::Decoder::Create),
    &ff::Decoder::CanDecode,
    &ff::Demuxer::Open,
    &ff::Encoder::CreateVideo,
    &ff::Encoder::CreateAudio,
    static_cast<HRESULT (*)(DWORD, WORD, DWORD, WORD, std::unique_ptr<AudioConverter>&)>(&ff::AudioConverter::Create),
    static_cast<HRESULT (*)(const PcmLayout&, DWORD, WORD, std::unique_ptr<AudioConverter>&)>(&ff::AudioConverter::Create),
    &ff::VideoConverter::Create,
};

}  // namespace

// C linkage keeps the name unmangled, so dlsym finds it under the kModuleEntry string.
extern "C" __attribute__((visibility("default"))) const rk::codec::ModuleTable* rk_codec_module() { return &kTable; }
