// One clip's file as the render engine reads it: the first audio or the
// first video stream of the file, through the media source its first bytes
// pick, and decoders for that stream into the group's format.
#pragma once

#include <memory>
#include <string>

#include "runtime/codec/decode_loop.h"
#include "runtime/codec/media_type.h"
#include "runtime/source/media_source.h"

namespace rk::des {

class SharedReads;

// A clip's compressed samples in file order, as decoding ahead reads them.
class SampleReader {
public:
    virtual ~SampleReader() = default;
    // The stream's compressed type.
    virtual const codec::MediaType& StreamType() const = 0;
    // S_OK with the stream's next sample, S_FALSE at the end (also where
    // the file cannot be read any further); ERROR_HANDLE_EOF when the file
    // changed while it was being read, which fails the render.
    virtual HRESULT Read(codec::Packet& packet) = 0;
    // The stream as messages name it ("video stream 2 (FOURCC 'WMV2')").
    virtual std::string Name() const { return {}; }
};

// Whether a clip's failure is its file changing under the run: that fails
// the render, where a stream's own trouble only empties its part.
inline bool FileChanged(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF); }

// The stream as messages name it: kind, the file's number, FOURCC or tag.
std::string DescribeStream(const codec::MediaType& type, int number, bool image = false);

// Whether reading found every packet of the file damaged (so that it gave
// nothing, which has been said once for the whole file).
bool ContributedNothing(const std::string& path);

class ClipReader final : public SampleReader {
public:
    ClipReader();
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    // Opens the file's first stream of `major` (MEDIATYPE_Audio or
    // MEDIATYPE_Video), as the `occurrence`-th read of the file that
    // `reads` shares out when given. VFW_E_UNSUPPORTED_STREAM when the file
    // has none; `error` says why it failed.
    HRESULT Open(const std::string& path, const GUID& major, std::string& error, SharedReads* reads = nullptr,
                 size_t occurrence = 0);
    const codec::MediaType& StreamType() const override { return m_type; }
    HRESULT Read(codec::Packet& packet) override;
    std::string Name() const override { return m_name; }

private:
    void ReportReadStop(const std::string& why);
    void ReportOpened();
    void ReportEnd();

    std::unique_ptr<source::MediaSource> m_source;
    codec::MediaType m_type;
    int m_stream = -1;
    std::string m_path;
    std::string m_name;
    bool m_ended = false;
};

// A decoder of a stream of `compressed` type. Video is decoded straight
// into `output` (any size of RGB32/RGB24/I420/YV12); audio comes out as
// 16-bit PCM at the stream's rate and channels. `error` says why it failed.
HRESULT MakeClipDecoder(const codec::MediaType& compressed, const GUID& major, const codec::MediaType* output,
                        std::unique_ptr<codec::DecodeLoop>& out, std::string& error);

}  // namespace rk::des
