#include "runtime/asf/header_writer.h"

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/text.h"

namespace asf {
namespace {

constexpr std::uint32_t kEspSeekable = 0x02;

bool HasExtendedInfo(const StreamProps& s) {
    return s.bufferSizeMs || s.averageBitrate || s.dataBitrate || s.avgTimePerFrame || !s.names.empty();
}

void WriteFileProperties(ByteWriter& w, const WriterConfig& config, const HeaderParams& params, HeaderPatchPoints& pp) {
    const std::size_t obj = w.BeginObject(kFilePropertiesObject);
    w.Guid(params.fileId);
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
    w.U32(config.packetSize);
    w.U32(config.packetSize);
    pp.maxBitrate = w.Size();
    w.U32(0);
    w.EndObject(obj);
}

void WriteExtendedStreamProperties(ByteWriter& w, const StreamProps& s, std::size_t& maxObjectSizePos) {
    const std::size_t obj = w.BeginObject(kExtendedStreamPropertiesObject);
    const std::uint32_t bitrate = s.averageBitrate ? s.averageBitrate : s.dataBitrate;
    const std::uint32_t fullness = s.initialBufferFullnessMs ? s.initialBufferFullnessMs : s.bufferSizeMs;
    w.U64(0);  // start time
    w.U64(0);  // end time
    w.U32(bitrate);
    w.U32(s.bufferSizeMs);
    w.U32(fullness);
    w.U32(bitrate);
    w.U32(s.bufferSizeMs);
    w.U32(fullness);
    maxObjectSizePos = w.Size();
    w.U32(s.maxObjectSize);
    w.U32(kEspSeekable);
    w.U16(s.number);
    w.U16(s.languageIndex);
    w.U64(s.avgTimePerFrame);
    w.U16(static_cast<std::uint16_t>(s.names.size()));
    w.U16(0);  // payload extension systems
    for (const StreamName& n : s.names) {
        const std::vector<std::uint8_t> text = Utf16FromWide(n.name);
        w.U16(n.languageIndex);
        w.U16(static_cast<std::uint16_t>(text.size()));
        w.Bytes(text);
    }
    w.EndObject(obj);
}

void WriteHeaderExtension(ByteWriter& w, const WriterConfig& config, HeaderPatchPoints& pp) {
    const std::size_t obj = w.BeginObject(kHeaderExtensionObject);
    w.Guid(kHeaderExtensionReserved);
    w.U16(6);
    const std::size_t sizePos = w.Size();
    w.U32(0);
    const std::size_t start = w.Size();
    pp.maxObjectSize.assign(config.streams.size(), 0);
    bool bAny = false;
    for (std::size_t i = 0; i < config.streams.size(); ++i) {
        if (!HasExtendedInfo(config.streams[i])) continue;
        WriteExtendedStreamProperties(w, config.streams[i], pp.maxObjectSize[i]);
        bAny = true;
    }
    // The streams' language index 0 refers to this list.
    if (bAny) {
        const std::size_t list = w.BeginObject(kLanguageListObject);
        const std::vector<std::uint8_t> lang = Utf16FromWide(L"en-us");
        w.U16(1);
        w.U8(static_cast<std::uint8_t>(lang.size()));
        w.Bytes(lang);
        w.EndObject(list);
    }
    w.PatchU32(sizePos, static_cast<std::uint32_t>(w.Size() - start));
    w.EndObject(obj);
}

void WriteStreamProperties(ByteWriter& w, const StreamProps& s) {
    const bool bAudio = s.streamType == kAudioMedia;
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
    const std::size_t obj = w.BeginObject(kStreamBitratePropertiesObject);
    w.U16(static_cast<std::uint16_t>(config.streams.size()));
    for (const StreamProps& s : config.streams) {
        w.U16(s.number & kStreamNumberMask);
        pp.streamBitrate.push_back(w.Size());
        w.U32(s.averageBitrate ? s.averageBitrate : s.dataBitrate);
    }
    w.EndObject(obj);
}

// A string with its length in characters (NUL included); empty strings have length 0.
void WriteCharCounted(ByteWriter& w, const std::wstring& s) {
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
        w.U16(static_cast<std::uint16_t>(c.info.size()));
        w.Bytes(c.info);
    }
    w.EndObject(obj);
}

void WriteContentDescription(ByteWriter& w, const ContentDescription& cd) {
    const std::size_t obj = w.BeginObject(kContentDescriptionObject);
    const std::wstring* fields[5] = {&cd.title, &cd.author, &cd.copyright, &cd.description, &cd.rating};
    std::vector<std::uint8_t> texts[5];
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
    for (const StreamProps& s : config.streams) WriteStreamProperties(w, s);
    WriteStreamBitrates(w, config, pp);
    std::uint32_t count = 3 + static_cast<std::uint32_t>(config.streams.size());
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
    w.EndObject(header);

    w.Guid(kDataObject);
    pp.dataObjectSize = w.Size();
    w.U64(0);
    w.Guid(params.fileId);
    pp.dataPacketsCount = w.Size();
    w.U64(0);
    w.U16(0x0101);
    return pp;
}

}  // namespace asf
