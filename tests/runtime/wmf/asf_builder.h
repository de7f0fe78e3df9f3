// Small ASF files built byte by byte, for structures that ffmpeg cannot
// write: streams whose Stream Properties sit only inside their Extended
// Stream Properties, languages, mutual exclusions, payload extensions,
// command, image and binary streams, files without packets. Every field is
// laid out here from the file format, apart from the code under test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/types.h"

namespace wmf_test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian appends.
struct Builder {
    Bytes b;
    Builder& u8(unsigned v);
    Builder& u16(unsigned v);
    Builder& u32(std::uint32_t v);
    Builder& u64(std::uint64_t v);
    Builder& guid(const GUID& g);
    Builder& bytes(const Bytes& x);
    Builder& utf16(const std::string& s, bool bNul = true);  // ASCII text as UTF-16LE
    Builder& object(const GUID& id, const Builder& body);    // GUID, QWORD size, body
};

// The GUIDs the fixtures use, written out here from the published values.
namespace guids {
extern const GUID header, data, fileProperties, streamProperties, headerExtension, headerExtensionReserved;
extern const GUID extendedStreamProperties, languageList, advancedMutualExclusion, bitrateMutualExclusion;
extern const GUID streamBitrateProperties, streamPrioritization, bandwidthSharing;
extern const GUID audioMedia, videoMedia, commandMedia, jfifMedia, binaryMedia, noErrorCorrection;
extern const GUID mutexLanguage, mutexBitrate, sharingExclusive, extSampleDuration;
}  // namespace guids

struct ExtensionDef {
    GUID id{};
    std::uint16_t size = 0;  // 0xFFFF: variable
};

struct StreamDef {
    std::uint16_t number = 1;
    GUID type{};
    Bytes typeSpecific;
    bool bOnlyInExtended = false;  // Stream Properties nested in the Extended Stream Properties
    bool bExtended = true;         // has Extended Stream Properties at all
    std::uint16_t languageIndex = 0;
    std::uint32_t bitrate = 64000;  // the Extended Stream Properties' data bit rate
    std::uint32_t peakBitrate = 0;  // its alternate (peak) bucket; 0: as the average one
    std::uint32_t peakBufferMs = 0;
    std::uint64_t frameTime = 0;    // its average time per frame, 100-ns units; 0 for none
    std::string name;        // "" for none; its language index is 0
    std::string secondName;  // "" for none; its language index is 1
    std::vector<ExtensionDef> extensions;
};

// A stream of the given type with its type-specific data and data bit rate;
// everything else as a plain stream has it.
inline StreamDef Def(std::uint16_t number, const GUID& type, const Bytes& typeSpecific,
                     std::uint32_t bitrate = 64000) {
    StreamDef s;
    s.number = number;
    s.type = type;
    s.typeSpecific = typeSpecific;
    s.bitrate = bitrate;
    return s;
}

struct SampleDef {
    std::uint16_t stream = 1;
    std::uint32_t timeMs = 0;  // without the preroll
    Bytes data;                // at most a packet's room
    Bytes extensions;          // the stored extension bytes
    bool bKey = true;
};

struct ExclusionDef {
    GUID type{};
    bool bAdvanced = true;
    std::vector<std::uint16_t> streams;
};

struct FileDef {
    std::vector<StreamDef> streams;
    std::vector<std::string> languages;
    std::vector<ExclusionDef> exclusions;
    std::vector<std::uint16_t> priorities;  // mandatory flag clear
    std::vector<std::uint16_t> sharing;     // one exclusive Bandwidth Sharing Object of these streams
    std::vector<SampleDef> samples;         // in time order
    bool bBroadcast = false;                // no totals, as a capture that stopped
    std::uint32_t packetSize = 512;
    std::uint32_t prerollMs = 1000;
};

// WAVEFORMATEX of a format tag, and a video type-specific block (WMV2).
Bytes WaveFormat(std::uint16_t tag, std::uint32_t bytesPerSecond, std::uint16_t blockAlign);
Bytes VideoFormat(std::uint32_t width, std::uint32_t height);

Bytes BuildFile(const FileDef& def);

// Test-side walker over the Header Object: the objects found (GUID and body)
// at the top of the header and inside its Header Extension Object.
struct HeaderObject {
    GUID id{};
    Bytes body;
    bool bInExtension = false;
};
std::vector<HeaderObject> WalkHeader(const Bytes& file);

// Test-side walker over the Data Object's packets: the media objects of each
// stream, put together from their payloads (compressed payloads are not
// expected and end the walk).
struct WalkedObject {
    std::uint32_t timeMs = 0;  // with the preroll
    Bytes extensions;          // replicated data after size and time
    Bytes data;
};
std::map<int, std::vector<WalkedObject>> WalkObjects(const Bytes& file);

// Test-side patcher for a structure ffmpeg's muxer does not write: sets the
// nominal byte rate (nAvgBytesPerSec of the WAVEFORMATEX in the Stream
// Properties Object) of audio stream `number`, as a variable-rate or
// lossless encoder states a rate that its objects do not keep. Objects
// without a duration of their own then last longer than their bytes take at
// that rate. False when the header has no such stream.
bool SetNominalByteRate(Bytes& file, std::uint16_t number, std::uint32_t bytesPerSecond);

}  // namespace wmf_test
