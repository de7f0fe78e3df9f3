// Writes an ASF file: header, fixed-size data packets and a Simple Index per
// video stream, through a temporary file renamed over the target on Finish.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/asf/asf_file.h"

namespace rk::asf {

struct WriterConfig {
    // Per stream the writer uses: number, streamType, typeSpecific,
    // averageBitrate (also the data bitrate), bufferSizeMs, avgTimePerFrame,
    // maxObjectSize (0: computed), names, languageIndex, payloadExtensions
    // and bOnlyInExtended. Audio streams get an Audio Spread of span 1;
    // error-correction fields are not copied.
    std::vector<StreamProps> streams;
    // The Language List; empty: "en-us" alone, where a stream needs one.
    std::vector<std::wstring> languages;
    std::vector<MutualExclusion> exclusions;
    std::vector<StreamPriority> priorities;
    std::vector<BandwidthSharing> bandwidthSharing;
    CodecList codecs;
    ContentDescription content;              // object written when not Empty()
    std::vector<Attribute> extendedContent;  // object written when not empty
    std::uint32_t packetSize = 3200;
    std::int64_t prerollMs = -1;  // -1: the largest buffer window of the streams
    std::uint64_t creationDate = 0;  // FILETIME; 0: now
    // Objects wait until every stream that has not ended has one, so that
    // streams interleave by time; past these caps the earliest go out
    // anyway. A caller that bounds each stream itself lifts them.
    std::size_t maxQueuedObjects = 64;  // of one stream
    std::size_t maxQueuedBytes = std::size_t{8} << 20;
};

class Writer {
public:
    Writer();
    ~Writer();  // without Finish: removes the temporary file, target untouched
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    HRESULT Configure(const WriterConfig& config);
    // Creates the temporary file next to targetPath and writes the header.
    HRESULT Open(const std::string& targetPath);
    // One media object; times in 100-ns units without preroll. Streams are
    // interleaved here by time, whatever order they come in across
    // streams; within a stream objects are written in the order given.
    // The extension bytes are the stream's payload extension data, laid out
    // as its payloadExtensions declare.
    HRESULT WriteObject(std::uint16_t streamNumber, std::int64_t presentationTime100ns, std::int64_t duration100ns,
                        bool bKeyFrame, const std::uint8_t* pData, std::size_t cbData);
    // The same for bytes that `owner` keeps alive and unchanged: an object
    // that has to wait for the other streams holds on to owner instead of
    // a copy of its bytes. The extension bytes are copied.
    HRESULT WriteObject(std::uint16_t streamNumber, std::int64_t presentationTime100ns, std::int64_t duration100ns,
                        bool bKeyFrame, const std::uint8_t* pData, std::size_t cbData, std::shared_ptr<const void> owner,
                        const std::uint8_t* pExtensions = nullptr, std::size_t cbExtensions = 0);
    // No more objects of the stream: the others no longer wait for it.
    HRESULT EndStream(std::uint16_t streamNumber);
    // Objects of the stream waiting for the other streams.
    std::size_t QueuedObjects(std::uint16_t streamNumber) const;
    // Flushes, writes the index, patches the totals and renames over the target.
    HRESULT Finish();
    // Drops the output; the target stays as it was.
    void Abort();

    // What went wrong; the file name is left to the caller.
    const std::string& LastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace rk::asf
