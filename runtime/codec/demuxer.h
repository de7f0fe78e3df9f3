// A reader for containers other than ASF (libavformat): MP4, AVI, MKV,
// MPEG, WAV... Each audio or video stream gets a compressed media type that
// Decoder::Create accepts; other streams are left out. One thread at a time
// per object; only local files are opened (no URLs, no protocols).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::codec {

struct StreamInfo {
    MediaType type;                 // compressed type (FOURCC/tag subtypes where they exist)
    REFERENCE_TIME duration = 0;    // 0 when the container does not say
};

class Demuxer {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class Demuxer;
        Key() = default;
    };

public:
    explicit Demuxer(Key);
    // E_FILE_NOT_FOUND, E_ACCESSDENIED, E_BAD_FORMAT (not a container FFmpeg
    // knows, or no audio or video stream); LastError() of the failed attempt
    // goes to `error` when given.
    static HRESULT Open(const std::string& path, std::unique_ptr<Demuxer>& out, std::string* error = nullptr);

    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    const std::vector<StreamInfo>& Streams() const { return streams_; }
    // The file's length in 100-ns units (longest stream when the container
    // gives no total), 0 when unknown.
    REFERENCE_TIME Duration() const { return duration_; }

    // S_OK with the next packet of a listed stream; S_FALSE at the end;
    // E_READ_FAULT / E_INVALID_DATA on a read error.
    HRESULT ReadPacket(Packet& packet);
    // Moves to the key frame at or before `time` (100-ns) of every stream.
    HRESULT Seek(REFERENCE_TIME time);

    const std::string& LastError() const { return lastError_; }

private:
    HRESULT OpenFile(const std::string& path);

    AvPtr<AVFormatContext> fmt_;
    AvPtr<AVPacket> packet_;
    std::vector<StreamInfo> streams_;
    std::vector<int> streamMap_;  // container stream index -> ours, -1 = left out
    REFERENCE_TIME duration_ = 0;
    std::string lastError_;
};

}  // namespace rk::codec
