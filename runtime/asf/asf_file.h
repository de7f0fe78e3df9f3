// Value types describing an ASF file: its header (streams, codecs, metadata,
// totals), its index and the media objects it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "runtime/asf/codec_list.h"
#include "runtime/asf/run_list.h"

namespace rk::asf {

enum class StreamKind { Audio, Video, Other };

// Whether the writer can store a stream of this ASF stream type (audio,
// video, command, JFIF and degradable JPEG images, file transfer, binary).
bool IsKnownStreamType(const GUID& streamType);

struct StreamName {
    std::uint16_t languageIndex = 0;
    std::wstring name;
};

struct PayloadExtensionSystem {
    GUID id{};
    std::uint16_t dataSize = 0;  // 0xFFFF: variable, each instance has a WORD length
    std::vector<std::uint8_t> info;
};

// One stream: Stream Properties, plus Extended Stream Properties and Stream
// Bitrate Properties where the file has them. Also the writer's description of
// a stream (see writer.h for the fields it uses).
struct StreamProps {
    std::uint16_t number = 0;  // 1..127
    GUID streamType{};         // kAudioMedia, kVideoMedia or other
    // Audio: WAVEFORMATEX with its extra bytes. Video: encoded width and
    // height, reserved flags, format data size, then BITMAPINFOHEADER with its
    // extra bytes. Other: as stored.
    std::vector<std::uint8_t> typeSpecific;
    GUID errorCorrectionType{};
    std::vector<std::uint8_t> errorCorrection;
    bool bEncrypted = false;
    std::uint64_t timeOffset = 0;  // 100-ns units

    bool bHasExtended = false;  // the fields below up to payloadExtensions come from it
    std::uint64_t startTimeMs = 0;
    std::uint64_t endTimeMs = 0;
    std::uint32_t dataBitrate = 0;
    std::uint32_t bufferSizeMs = 0;
    std::uint32_t initialBufferFullnessMs = 0;
    std::uint32_t altDataBitrate = 0;
    std::uint32_t altBufferSizeMs = 0;
    std::uint32_t altInitialBufferFullnessMs = 0;
    std::uint32_t maxObjectSize = 0;
    std::uint32_t extendedFlags = 0;
    std::uint16_t languageIndex = 0;
    std::uint64_t avgTimePerFrame = 0;  // 100-ns units
    std::vector<StreamName> names;
    std::vector<PayloadExtensionSystem> payloadExtensions;

    std::uint32_t averageBitrate = 0;  // Stream Bitrate Properties, 0 if absent
    // The Stream Properties Object exists only inside the Extended Stream
    // Properties (hidden from players that do not know the latter).
    bool bOnlyInExtended = false;

    StreamKind Kind() const;
};

// Streams that are alternatives to each other: a Bitrate Mutual Exclusion
// Object (bAdvanced false) or an Advanced Mutual Exclusion Object. A Group
// Mutual Exclusion Object has records, each a set of streams that go
// together; then `streams` is empty.
struct MutualExclusion {
    GUID type{};  // kMutexLanguage, kMutexBitrate, kMutexPresentation, kMutexUnknown
    bool bAdvanced = false;
    std::vector<std::uint16_t> streams;
    std::vector<std::vector<std::uint16_t>> records;
};

// Stream Prioritization Object: streams in order of priority.
struct StreamPriority {
    std::uint16_t number = 0;
    bool bMandatory = false;
};

// Bandwidth Sharing Object: streams that together stay within these bounds.
struct BandwidthSharing {
    GUID type{};  // kBandwidthSharingExclusive or kBandwidthSharingPartial
    std::uint32_t dataBitrate = 0;
    std::uint32_t bufferSizeMs = 0;
    std::vector<std::uint16_t> streams;
};

// Attribute data types as stored in the file.
inline constexpr std::uint16_t kAttrUnicode = 0;
inline constexpr std::uint16_t kAttrBytes = 1;
inline constexpr std::uint16_t kAttrBool = 2;
inline constexpr std::uint16_t kAttrDword = 3;
inline constexpr std::uint16_t kAttrQword = 4;
inline constexpr std::uint16_t kAttrWord = 5;
inline constexpr std::uint16_t kAttrGuid = 6;

struct Attribute {
    std::wstring name;
    std::uint16_t dataType = kAttrUnicode;
    std::vector<std::uint8_t> value;  // raw little-endian bytes as stored
    std::uint16_t streamNumber = 0;   // 0: the whole file
    std::uint16_t languageIndex = 0;
};

struct ContentDescription {
    std::wstring title;
    std::wstring author;
    std::wstring copyright;
    std::wstring description;
    std::wstring rating;
    bool Empty() const;
};

struct SimpleIndexEntry {
    std::uint32_t packetNumber = 0;
    std::uint16_t packetCount = 0;
    bool operator==(const SimpleIndexEntry&) const = default;
};

// Simple Index Object: entry i covers presentation time i * interval.
struct SimpleIndex {
    GUID fileId{};
    std::uint64_t interval100ns = 0;
    std::uint32_t maxPacketCount = 0;
    RunList<SimpleIndexEntry> entries;  // consecutive equal entries kept once
};

struct IndexSpecifier {
    std::uint16_t streamNumber = 0;
    std::uint16_t indexType = 0;
};

// Index Object: its entries are checked against the object's bytes and
// counted, not kept (seeking uses the Simple Index, else the packets).
struct Index {
    std::uint32_t intervalMs = 0;
    std::vector<IndexSpecifier> specifiers;
    std::uint64_t entryCount = 0;  // over all blocks
};

struct FileHeader {
    GUID fileId{};
    std::uint64_t fileSize = 0;
    std::uint64_t creationDate = 0;  // FILETIME: 100-ns units since 1601
    std::uint64_t dataPacketsCount = 0;
    std::uint64_t playDuration = 0;  // 100-ns units, includes the preroll
    std::uint64_t sendDuration = 0;  // 100-ns units
    std::uint64_t prerollMs = 0;
    std::uint32_t flags = 0;
    bool bBroadcast = false;
    bool bSeekable = false;
    std::uint32_t minPacketSize = 0;
    std::uint32_t maxPacketSize = 0;
    std::uint32_t maxBitrate = 0;

    std::vector<StreamProps> streams;  // in file order
    CodecList codecs;
    bool bHasContentDescription = false;
    ContentDescription content;
    std::vector<Attribute> extendedContent;  // Extended Content Description
    std::vector<Attribute> metadata;         // Metadata and Metadata Library
    std::vector<std::wstring> languages;     // Language List
    std::vector<MutualExclusion> exclusions;  // in file order
    std::vector<StreamPriority> priorities;   // empty without the object
    std::vector<BandwidthSharing> bandwidthSharing;
    bool bProtected = false;  // Content Encryption or Extended Content Encryption present

    std::uint64_t headerSize = 0;
    std::uint64_t dataObjectOffset = 0;  // offset of the Data Object in the file
    std::uint64_t dataObjectSize = 0;    // as declared (0 or wrong in broadcast/cut files)
    std::vector<SimpleIndex> simpleIndexes;
    std::vector<Index> indexes;

    // The end of the latest objects in the last packets, without preroll:
    // the length of files whose play duration is missing or wrong
    // (broadcast, piped, cut).
    std::uint64_t estimatedDuration = 0;
    // The play duration lies (far beyond the packets, or the file is cut):
    // the estimate is the length.
    bool bLengthFromPackets = false;

    // Presentation length without the preroll, 100-ns units: from the play
    // duration, else (missing or not believed) the estimate.
    std::uint64_t Duration() const;
    const StreamProps* FindStream(std::uint16_t number) const;
};

// One media object (a sample) of one stream.
struct MediaObject {
    std::uint16_t streamNumber = 0;
    std::int64_t presentationTime = 0;  // 100-ns units, preroll removed
    std::int64_t duration = 0;          // 100-ns units, 0 when the file gives none
    bool bKeyFrame = false;
    bool bDiscontinuity = false;  // a gap in this stream's objects precedes this one
    std::uint32_t sendTimeMs = 0;  // send time of the packet that completed it
    // The payload extension data of the stream's extension systems, as
    // stored after the object size and time in its first payload.
    std::vector<std::uint8_t> extensions;
    std::vector<std::uint8_t> data;
};

}  // namespace rk::asf
