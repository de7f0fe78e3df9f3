// The codec module: everything that calls FFmpeg is built into a shared
// library of its own (libreelknit-codec.so), which the process opens the
// first time a decoder, encoder, converter or demuxer is asked for, so a
// run that needs none (the direct road, the usage text) never maps FFmpeg.
//
// rk_codec, which the rest of the runtime links, holds the media-type value
// type and the factories of the classes, which are interfaces: each factory
// opens the module and calls its twin there (codec::ff::Decoder::Create for
// codec::Decoder::Create...) through the table below. The objects come back
// from the module and are used only through their virtual functions, so
// the program needs no symbol of the module but its entry point, and the
// module keeps all others to itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/decoder.h"
#include "runtime/codec/demuxer.h"
#include "runtime/codec/encoder.h"
#include "runtime/codec/sample.h"
#include "runtime/codec/video_converter.h"

namespace rk::codec {

// The file name of the module and where it is looked for, in this order:
// already loaded (a test linked with it), the dynamic loader's search path
// (LD_LIBRARY_PATH, the program's run path), the program's own folder (the
// build tree), ../lib/reelknit beside it and the installed folder.
inline constexpr const char* kModuleFile = "libreelknit-codec.so";
// The name of the module's one exported function, returning its table.
inline constexpr const char* kModuleEntry = "rk_codec_module";

// Both sides must agree on the layout of what passes between them: a
// module from another build is refused rather than trusted.
struct ModuleLayout {
    std::uint32_t version;
    std::uint32_t sizes[8];
    friend bool operator==(const ModuleLayout&, const ModuleLayout&) = default;
};

constexpr ModuleLayout ThisLayout() {
    return {3,
            {sizeof(MediaType), sizeof(Frame), sizeof(Packet), sizeof(StreamInfo), sizeof(VideoEncoderSettings),
             sizeof(AudioEncoderSettings), sizeof(PcmLayout), sizeof(AM_MEDIA_TYPE)}};
}

struct ModuleTable {
    ModuleLayout layout;
    HRESULT (*createDecoderFromAm)(const AM_MEDIA_TYPE&, std::unique_ptr<Decoder>&, std::string*);
    HRESULT (*createDecoder)(const MediaType&, std::unique_ptr<Decoder>&, std::string*);
    bool (*canDecode)(const AM_MEDIA_TYPE&);
    HRESULT (*openDemuxer)(const std::string&, std::unique_ptr<Demuxer>&, std::string*);
    HRESULT (*createVideoEncoder)(const VideoEncoderSettings&, std::unique_ptr<Encoder>&, std::string*);
    HRESULT (*createAudioEncoder)(const AudioEncoderSettings&, std::unique_ptr<Encoder>&, std::string*);
    HRESULT (*createAudioConverter)(DWORD, WORD, DWORD, WORD, std::unique_ptr<AudioConverter>&);
    HRESULT (*createAudioConverterFrom)(const PcmLayout&, DWORD, WORD, std::unique_ptr<AudioConverter>&);
    HRESULT (*createVideoConverter)(const MediaType&, const MediaType&, std::unique_ptr<VideoConverter>&);
};

using ModuleEntry = const ModuleTable* (*)();

// Opens the module once per process (later calls return the first
// outcome): S_OK with its table, or HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
// when no loadable file was found and ERROR_PROC_NOT_FOUND when the file
// found is not a module of this build; `error`, when given, then says what
// was tried. A failure also goes to the debugger output, once.
HRESULT LoadModule(const ModuleTable*& table, std::string* error = nullptr);

}  // namespace rk::codec
