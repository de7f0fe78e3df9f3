// The one table of the compressed formats the runtime knows by name: how
// media types, stream headers and the codec list identify each, which
// FFmpeg codec handles it, and whether recompression can write it. Adding
// an output codec is one row here.
#pragma once

#include <span>

#include "platform/types.h"

namespace rk::base {

enum class MediaKind { Audio, Video };

struct CodecEntry {
    MediaKind kind;
    GUID subtype;
    DWORD tag;               // video: the FOURCC; audio: the format tag
    const char* ffmpegName;  // the name of FFmpeg's codec descriptor
    const wchar_t* name;     // as the codec list names it
    bool bEncodable;         // recompression can write it
};

std::span<const CodecEntry> Codecs();

// The row of a media subtype, or null.
const CodecEntry* FindCodec(const GUID& subtype);

// The row of a video FOURCC or an audio format tag, or null.
const CodecEntry* FindCodecByTag(MediaKind kind, DWORD tag);

}  // namespace rk::base
