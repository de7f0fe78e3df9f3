// One interface for reading a media file, whatever its container: the audio
// and video streams with their compressed media types, the compressed
// samples in file order, seeking, the length, and whether the content is
// protected. OpenMediaSource picks the implementation from the file's first
// bytes; the dshow source filters, the media detector and the render
// engine's clips all read through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::source {

struct Stream {
    codec::MediaType type;  // compressed; MEDIATYPE_Audio or MEDIATYPE_Video
    int number = -1;        // the file's own number of the stream (ASF: 1..127)
    bool image = false;     // still images offered as pictures (ASF JFIF)
};

// What reading has met so far, for callers that say what a file lost.
struct ReadTally {
    std::uint64_t packets = 0;          // container packets gone through
    std::uint64_t damaged = 0;          // of those, skipped as damaged
    std::vector<int> cutShort;          // streams whose last sample the file's end cut off
};

class MediaSource {
public:
    virtual ~MediaSource() = default;

    const std::vector<Stream>& Streams() const { return m_streams; }

    // S_OK with the next sample of a listed stream (packet.stream is its
    // index in Streams()), S_FALSE at the end, a failure when the file
    // cannot be read any further (LastError() says why).
    virtual HRESULT Read(codec::Packet& packet) = 0;
    // Moves to the key frame at or before `time` (100-ns units); 0 rewinds.
    virtual HRESULT Seek(REFERENCE_TIME time) = 0;
    // The length in 100-ns units, 0 when unknown.
    virtual REFERENCE_TIME Duration() const = 0;
    // Encrypted payloads, which must never be decoded.
    virtual bool IsProtected() const = 0;
    virtual const std::string& LastError() const = 0;

    // The file's streams that are not offered (binary, script commands...),
    // each as "<kind> stream <number>".
    const std::vector<std::string>& NotOffered() const { return m_notOffered; }
    // Whether Duration() was taken from the samples because the file's own
    // length is missing or plainly wrong.
    virtual bool LengthFromSamples() const { return false; }
    virtual ReadTally Tally() const { return {}; }

protected:
    std::vector<Stream> m_streams;
    std::vector<std::string> m_notOffered;
};

// Opens `path` with the reader its first bytes call for (a file whose first
// bytes cannot be read goes to the general reader, which says why). On
// failure the reader's message goes to `error` when given.
HRESULT OpenMediaSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error = nullptr);

// The reader of one container, for callers that stand for one (the ASF
// reader filter); OpenMediaSource picks among them.
HRESULT OpenAsfSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error = nullptr);
HRESULT OpenGeneralSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error = nullptr);

}  // namespace rk::source
