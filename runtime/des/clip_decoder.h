// Decodes the first audio or the first video stream of a file into a given
// uncompressed type, reading through the media source that the file's
// first bytes pick. Frames come out in file order with their media times;
// a damaged sample is skipped.
#pragma once

#include <memory>
#include <string>

#include "runtime/codec/decode_loop.h"
#include "runtime/codec/media_type.h"
#include "runtime/source/media_source.h"

namespace rk::des {

class ClipDecoder {
public:
    ClipDecoder();
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder&) = delete;
    ClipDecoder& operator=(const ClipDecoder&) = delete;

    // Opens the file's first stream of `major` (MEDIATYPE_Audio or
    // MEDIATYPE_Video). Video is decoded straight into `output` (any size of
    // RGB32/RGB24/I420/YV12); audio comes out as 16-bit PCM at the stream's
    // rate and channels (see OutputType()). VFW_E_UNSUPPORTED_STREAM when
    // the file has no such stream.
    HRESULT Open(const std::string& path, const GUID& major, const codec::MediaType* output);
    const codec::MediaType& OutputType() const;

    // S_OK with a frame, S_FALSE at the end (also where the file cannot be
    // read any further), a failure when the decoder fails.
    HRESULT Next(codec::Frame& frame);

    const std::string& LastError() const { return m_error; }

private:
    HRESULT Read(codec::Packet& packet);
    void ReportReadStop(const std::string& why);

    std::unique_ptr<source::MediaSource> m_source;
    std::unique_ptr<codec::DecodeLoop> m_loop;
    int m_stream = -1;
    std::string m_path;
    std::string m_error;
};

}  // namespace rk::des
