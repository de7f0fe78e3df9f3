// A reader for containers other than ASF (libavformat): MP4, AVI, MKV,
// MPEG, WAV... Each audio or video stream gets a compressed media type that
// Decoder::Create accepts; other streams are left out. One thread at a time
// per object; only local files are opened (no URLs, no protocols).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::codec {

struct StreamInfo {
    MediaType type;                 // compressed type (FOURCC/tag subtypes where they exist)
    REFERENCE_TIME duration = 0;    // 0 when the container does not say
};

class Demuxer {
public:
    // E_FILE_NOT_FOUND, E_ACCESSDENIED, E_BAD_FORMAT (not a container FFmpeg
    // knows, or no audio or video stream); LastError() of the failed attempt
    // goes to `error` when given.
    static HRESULT Open(const std::string& path, std::unique_ptr<Demuxer>& out, std::string* error = nullptr);

    virtual ~Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    virtual const std::vector<StreamInfo>& Streams() const = 0;
    // The file's length in 100-ns units (longest stream when the container
    // gives no total), 0 when unknown.
    virtual REFERENCE_TIME Duration() const = 0;

    // S_OK with the next packet of a listed stream; S_FALSE at the end;
    // E_READ_FAULT / E_INVALID_DATA on a read error.
    virtual HRESULT ReadPacket(Packet& packet) = 0;
    // Moves to the key frame at or before `time` (100-ns) of every stream.
    virtual HRESULT Seek(REFERENCE_TIME time) = 0;

    virtual const std::string& LastError() const = 0;

protected:
    Demuxer() = default;
};

}  // namespace rk::codec
