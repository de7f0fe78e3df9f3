/*
 * Serialises a WriterConfig into the bytes that precede the first data packet: the Header Object
 * with its children, then the fixed start of the Data Object. Values unknown at this time are
 * written as 0 or as a provisional number, and their positions go into HeaderPatchPoints so they
 * can be patched later. BuildHeader sets the order of the objects and keeps their count. Streams,
 * exclusions and languages are divided between the header proper and the Header Extension, so a
 * change to one side of that split has to be matched on the other. Many counts and lengths are
 * narrowed to 8, 16 or 32 bits and must fit there.
 */
#include "runtime/asf/header_writer.h"

#include <algorithm>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/text.h"

namespace rk::asf {
namespace {

constexpr std::uint32_t kEspSeekable = 0x02;

// One non-empty value is enough to earn a stream its Extended Stream Properties; a stream with
// none of them gets no maxObjectSize patch point.
bool HasExtendedInfo(const StreamProps& s) {
    return s.bufferSizeMs || s.averageBitrate || s.dataBitrate || s.avgTimePerFrame || !s.names.empty() ||
           s.languageIndex || !s.payloadExtensions.empty() || s.bOnlyInExtended;
}

// Declared early because Extended Stream Properties can embed a Stream Properties Object.
void WriteStreamProperties(ByteWriter& w, const StreamProps& s);

// Streams 1 and 2 are written as the three WORDs 2, 1, 2. The count is cut to 16 bits, so a list
// must not exceed 65535 entries.
void WriteStreamList(ByteWriter& w, const std::vector<std::uint16_t>& streams) {
    w.U16(static_cast<std::uint16_t>(streams.size()));
    for (std::uint16_t n : streams) w.U16(n);
}

// Mutual exclusions of the Header Object's own kind: not advanced, no records.
bool IsBitrateObject(const MutualExclusion& m) { return !m.bAdvanced && m.records.empty(); }

void WriteBitrateMutualExclusion(ByteWriter& w, const MutualExclusion& m) {
    const std::size_t obj = w.BeginObject(kBitrateMutualExclusionObject);
    w.Guid(m.type);
    WriteStreamList(w, m.streams);
    w.EndObject(obj);
}

void WriteExtensionExclusion(ByteWriter& w, const MutualExclusion& m) {
    // Reached for advanced exclusions and for those with records. Records decide the kind, even
    // when bAdvanced is not set.
    if (m.records.empty()) {
        const std::size_t obj = w.BeginObject(kAdvancedMutualExclusionObject);
        w.Guid(m.type);
        WriteStreamList(w, m.streams);
        w.EndObject(obj);
        return;
    }
    const std::size_t obj = w.BeginObject(kGroupMutualExclusionObject);
    w.Guid(m.type);
    w.U16(static_cast<std::uint16_t>(m.records.size()));
    for (const auto& r : m.records) WriteStreamList(w, r);
    w.EndObject(obj);
}

void WriteStreamPrioritization(ByteWriter& w, const std::vector<StreamPriority>& priorities) {
    const std::size_t obj = w.BeginObject(kStreamPrioritizationObject);
    w.U16(static_cast<std::uint16_t>(priorities.size()));
    for (const StreamPriority& p : priorities) {
        w.U16(p.number);
        w.U16(p.bMandatory ? 1 : 0);
    }
    w.EndObject(obj);
}

void WriteBandwidthSharing(ByteWriter& w, const BandwidthSharing& b) {
    const std::size_t obj = w.BeginObject(kBandwidthSharingObject);
    w.Guid(b.type);
    w.U32(b.dataBitrate);
    w.U32(b.bufferSizeMs);
    WriteStreamList(w, b.streams);
    w.EndObject(obj);
}

void WriteLanguageList(ByteWriter& w, const std::vector<std::wstring>& languages) {
    const std::size_t list = w.BeginObject(kLanguageListObject);
    w.U16(static_cast<std::uint16_t>(languages.size()));
    for (const std::wstring& l : languages) {
        const std::vector<std::uint8_t> text = Utf16FromWide(l);
        // The length is a single byte that counts bytes with the terminating NUL: "en-us" gives
        // 12. A tag can thus have at most 126 UTF-16 units before its NUL.
        w.U8(static_cast<std::uint8_t>(text.size()));
        w.Bytes(text);
    }
    w.EndObject(list);
}

void WriteFileProperties(ByteWriter& w, const WriterConfig& config, const HeaderParams& params, HeaderPatchPoints& pp) {
    const std::size_t obj = w.BeginObject(kFilePropertiesObject);
    w.Guid(params.fileId);
    // The position is noted before the placeholder is written, so it points at the field itself;
    // the other patch points here work the same way. The field order must stay the one
    // ParseFileProperties reads.
    pp.fileSize = w.Size();
    w.U64(0);
    w.U64(params.creationDate);
    pp.packetsCount = w.Size();
    w.U64(0);
    pp.playDuration = w.Size();
    w.U64(0);
    pp.sendDuration = w.Size();
    w.U64(0);
    w.U64(params.prerollMs);
    w.U32(kFileFlagSeekable);
    // Minimum and maximum are the same value, because packets have a fixed size and
    // ParseFileProperties refuses a difference.
    w.U32(config.packetSize);
    w.U32(config.packetSize);
    pp.maxBitrate = w.Size();
    w.U32(0);
    w.EndObject(obj);
}

void WriteExtendedStreamProperties(ByteWriter& w, const StreamProps& s, std::size_t& maxObjectSizePos) {
    const std::size_t obj = w.BeginObject(kExtendedStreamPropertiesObject);
    const std::uint32_t bitrate = s.averageBitrate ? s.averageBitrate : s.dataBitrate;
    // Without a value of its own, the buffer is taken to start full.
    const std::uint32_t fullness = s.initialBufferFullnessMs ? s.initialBufferFullnessMs : s.bufferSizeMs;
    w.U64(0);  // start time
    w.U64(0);  // end time
    // A variable-bit-rate stream's peak bucket, where it has one of its own.
    const std::uint32_t altBitrate = s.altDataBitrate ? s.altDataBitrate : bitrate;
    const std::uint32_t altBuffer = s.altBufferSizeMs ? s.altBufferSizeMs : s.bufferSizeMs;
    // Falls back to the peak bucket's own window, not to the normal fullness. With bufferSizeMs
    // 3000, altBufferSizeMs 5000 and no fullness given, fullness is 3000 and altFullness 5000.
    const std::uint32_t altFullness = s.altInitialBufferFullnessMs ? s.altInitialBufferFullnessMs : altBuffer;
    w.U32(bitrate);
    w.U32(s.bufferSizeMs);
    w.U32(fullness);
    w.U32(altBitrate);
    w.U32(altBuffer);
    w.U32(altFullness);
    maxObjectSizePos = w.Size();
    w.U32(s.maxObjectSize);
    w.U32(kEspSeekable);
    w.U16(s.number);
    w.U16(s.languageIndex);
    w.U64(s.avgTimePerFrame);
    // Both counts come before either list, so names and extension systems must be written in that
    // order and in full.
    w.U16(static_cast<std::uint16_t>(s.names.size()));
    w.U16(static_cast<std::uint16_t>(s.payloadExtensions.size()));
    for (const StreamName& n : s.names) {
        const std::vector<std::uint8_t> text = Utf16FromWide(n.name);
        w.U16(n.languageIndex);
        w.U16(static_cast<std::uint16_t>(text.size()));
        w.Bytes(text);
    }
    for (const PayloadExtensionSystem& e : s.payloadExtensions) {
        w.Guid(e.id);
        w.U16(e.dataSize);
        w.U32(static_cast<std::uint32_t>(e.info.size()));
        w.Bytes(e.info);
    }
    // Hidden from players that do not know this object, as in the source.
    if (s.bOnlyInExtended) WriteStreamProperties(w, s);
    // Closed only after the embedded Stream Properties, so that the object's size covers them.
    w.EndObject(obj);
}

void WriteHeaderExtension(ByteWriter& w, const WriterConfig& config, HeaderPatchPoints& pp) {
    const std::size_t obj = w.BeginObject(kHeaderExtensionObject);
    w.Guid(kHeaderExtensionReserved);
    w.U16(6);
    const std::size_t sizePos = w.Size();
    w.U32(0);
    const std::size_t start = w.Size();
    // One slot per configured stream, in the same order. A slot left at 0 means the stream has no
    // such field to patch.
    pp.maxObjectSize.assign(config.streams.size(), 0);
    bool bAny = false;
    for (std::size_t i = 0; i < config.streams.size(); ++i) {
        if (!HasExtendedInfo(config.streams[i])) continue;
        WriteExtendedStreamProperties(w, config.streams[i], pp.maxObjectSize[i]);
        bAny = true;
    }
    for (const MutualExclusion& m : config.exclusions)
        if (!IsBitrateObject(m)) WriteExtensionExclusion(w, m);
    if (!config.priorities.empty()) WriteStreamPrioritization(w, config.priorities);
    for (const BandwidthSharing& b : config.bandwidthSharing) WriteBandwidthSharing(w, b);
    // The streams' language indexes refer to this list.
    if (!config.languages.empty()) {
        WriteLanguageList(w, config.languages);
    } else if (bAny) {
        // Extended Stream Properties carry language indexes, so once one is written there must be
        // a list for index 0 to refer to.
        WriteLanguageList(w, {L"en-us"});
    }
    // Counts only the child objects, from just after this DWORD. With no children it is 0 and the
    // whole object is 46 bytes long.
    w.PatchU32(sizePos, static_cast<std::uint32_t>(w.Size() - start));
    w.EndObject(obj);
}

void WriteStreamProperties(ByteWriter& w, const StreamProps& s) {
    const bool bAudio = s.streamType == kAudioMedia;
    // Audio error-correction data is made anew from the format data instead of being taken from s;
    // other streams get none, with the matching type GUID below.
    const std::vector<std::uint8_t> ec = bAudio ? MakeAudioSpread(s.typeSpecific) : std::vector<std::uint8_t>{};
    const std::size_t obj = w.BeginObject(kStreamPropertiesObject);
    w.Guid(s.streamType);
    w.Guid(bAudio ? kAudioSpread : kNoErrorCorrection);
    w.U64(0);  // time offset
    w.U32(static_cast<std::uint32_t>(s.typeSpecific.size()));
    w.U32(static_cast<std::uint32_t>(ec.size()));
    w.U16(s.number & kStreamNumberMask);
    w.U32(0);
    w.Bytes(s.typeSpecific);
    w.Bytes(ec);
    w.EndObject(obj);
}

void WriteStreamBitrates(ByteWriter& w, const WriterConfig& config, HeaderPatchPoints& pp) {
    // Sound and pictures only: players that do not know a stream's type
    // (cover pictures, commands) skip it, and then warn of its bit rate.
    auto listed = [](const StreamProps& s) { return s.streamType == kAudioMedia || s.streamType == kVideoMedia; };
    const std::size_t obj = w.BeginObject(kStreamBitratePropertiesObject);
    // The count precedes the records, so it must use the same test as the loop that writes them.
    w.U16(static_cast<std::uint16_t>(std::count_if(config.streams.begin(), config.streams.end(), listed)));
    for (const StreamProps& s : config.streams) {
        if (!listed(s)) {
            // Keeps pp.streamBitrate in step with config.streams, index for index.
            pp.streamBitrate.push_back(0);  // nothing to patch
            continue;
        }
        w.U16(s.number & kStreamNumberMask);
        // The number written next is provisional; this is where it can be replaced once the real
        // rate is known.
        pp.streamBitrate.push_back(w.Size());
        w.U32(s.averageBitrate ? s.averageBitrate : s.dataBitrate);
    }
    w.EndObject(obj);
}

// A string with its length in characters (NUL included); empty strings have length 0.
void WriteCharCounted(ByteWriter& w, const std::wstring& s) {
    // Converting an empty string would still produce a NUL, so it is handled apart. "abc" is
    // written as length 4 and 8 bytes.
    if (s.empty()) {
        w.U16(0);
        return;
    }
    const std::vector<std::uint8_t> text = Utf16FromWide(s);
    w.U16(static_cast<std::uint16_t>(text.size() / 2));
    w.Bytes(text);
}

void WriteCodecList(ByteWriter& w, const WriterConfig& config) {
    const std::size_t obj = w.BeginObject(kCodecListObject);
    w.Guid(kCodecListReserved);
    w.U32(static_cast<std::uint32_t>(config.codecs.size()));
    for (const CodecEntry& c : config.codecs) {
        w.U16(c.type);
        WriteCharCounted(w, c.name);
        WriteCharCounted(w, c.description);
        // Unlike the two strings before it, the info is counted in bytes.
        w.U16(static_cast<std::uint16_t>(c.info.size()));
        w.Bytes(c.info);
    }
    w.EndObject(obj);
}

void WriteContentDescription(ByteWriter& w, const ContentDescription& cd) {
    const std::size_t obj = w.BeginObject(kContentDescriptionObject);
    const std::wstring* fields[5] = {&cd.title, &cd.author, &cd.copyright, &cd.description, &cd.rating};
    std::vector<std::uint8_t> texts[5];
    // The lengths of all five fields go out before any text, so the converted texts are held until
    // the second loop. "ab" has length 6 with its NUL, while an empty field has length 0 and no
    // bytes.
    for (int i = 0; i < 5; ++i) {
        if (!fields[i]->empty()) texts[i] = Utf16FromWide(*fields[i]);
        w.U16(static_cast<std::uint16_t>(texts[i].size()));
    }
    for (const auto& t : texts) w.Bytes(t);
    w.EndObject(obj);
}

void WriteExtendedContent(ByteWriter& w, const std::vector<Attribute>& attrs) {
    const std::size_t obj = w.BeginObject(kExtendedContentDescriptionObject);
    w.U16(static_cast<std::uint16_t>(attrs.size()));
    for (const Attribute& a : attrs) {
        const std::vector<std::uint8_t> name = Utf16FromWide(a.name);
        // In bytes with the NUL, not in characters, as ParseExtendedContentDescription expects.
        w.U16(static_cast<std::uint16_t>(name.size()));
        w.Bytes(name);
        w.U16(a.dataType);
        w.U16(static_cast<std::uint16_t>(a.value.size()));
        w.Bytes(a.value);
    }
    w.EndObject(obj);
}

}  // namespace

std::vector<std::uint8_t> MakeAudioSpread(const std::vector<std::uint8_t>& waveFormat) {
    std::uint16_t blockAlign = 1;
    // Bytes 12 and 13 are nBlockAlign of a WAVEFORMATEX, low byte first: 0x74 0x01 gives 372.
    // Shorter format data, or a stored 0, gives 1, so the packet lengths below are not 0. The
    // result is 8 bytes long.
    if (waveFormat.size() >= 14) blockAlign = static_cast<std::uint16_t>(waveFormat[12] | (waveFormat[13] << 8));
    if (blockAlign == 0) blockAlign = 1;
    std::vector<std::uint8_t> ec;
    ByteWriter w(ec);
    w.U8(1);  // span
    w.U16(blockAlign);  // virtual packet length
    w.U16(blockAlign);  // virtual chunk length
    w.U16(1);  // silence data length
    w.U8(0);
    return ec;
}

HeaderPatchPoints BuildHeader(const WriterConfig& config, const HeaderParams& params, std::vector<std::uint8_t>& out) {
    HeaderPatchPoints pp;
    ByteWriter w(out);
    const std::size_t header = w.BeginObject(kHeaderObject);
    const std::size_t countPos = w.Size();
    w.U32(0);
    w.U8(1);
    w.U8(2);
    WriteFileProperties(w, config, params, pp);
    WriteHeaderExtension(w, config, pp);
    // Starts at 3 for the objects written for any configuration: File Properties, Header Extension
    // and Stream Bitrate Properties. Two ordinary streams and a codec list bring it to 6.
    std::uint32_t count = 3;
    for (const StreamProps& s : config.streams) {
        // Already written inside the Header Extension, and children of the extension are not part
        // of this count.
        if (s.bOnlyInExtended) continue;
        WriteStreamProperties(w, s);
        ++count;
    }
    WriteStreamBitrates(w, config, pp);
    for (const MutualExclusion& m : config.exclusions) {
        // The other exclusions went into the extension; both places use the same test, so an
        // exclusion is written exactly once.
        if (!IsBitrateObject(m)) continue;
        WriteBitrateMutualExclusion(w, m);
        ++count;
    }
    if (!config.codecs.empty()) {
        WriteCodecList(w, config);
        ++count;
    }
    if (!config.content.Empty()) {
        WriteContentDescription(w, config.content);
        ++count;
    }
    if (!config.extendedContent.empty()) {
        WriteExtendedContent(w, config.extendedContent);
        ++count;
    }
    w.PatchU32(countPos, count);
    // Closes the header before the Data Object begins, so its size excludes the bytes appended
    // below.
    w.EndObject(header);

    // Written by hand instead of through BeginObject, since the packets that belong to this object
    // follow later and its size is still open. These fields take 50 bytes.
    w.Guid(kDataObject);
    pp.dataObjectSize = w.Size();
    w.U64(0);
    // The same id as in File Properties, which ties the data to its header.
    w.Guid(params.fileId);
    pp.dataPacketsCount = w.Size();
    w.U64(0);
    w.U16(0x0101);
    return pp;
}

}  // namespace rk::asf
