// A header built here byte by byte with the objects ffmpeg does not write:
// Language List, Metadata, Metadata Library, and Extended Stream Properties
// with names, a payload extension and a nested Stream Properties Object.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/asf/guids.h"
#include "runtime/asf/file_reader.h"
#include "test_media.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian appends, kept apart from the code under test.
struct Builder {
    // Grows by appending only. Each method returns the builder itself, so a whole record can be
    // written as one chain in field order.
    Bytes b;
    Builder& u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); return *this; }
    Builder& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Builder& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Builder& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
    // The first three fields are integers and go out low byte first; Data4 is a plain byte array
    // and keeps its order.
    Builder& guid(const GUID& g) { return u32(g.Data1).u16(g.Data2).u16(g.Data3).bytes(Bytes(g.Data4, g.Data4 + 8)); }
    Builder& bytes(const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); return *this; }
    // Widens each char to one UTF-16 unit, so only ASCII text comes out right. The terminating
    // zero is written too and counts in length fields: "en-us" takes (5 + 1) * 2 = 12 bytes.
    Builder& utf16(const char* s) { for (; *s; ++s) u16(static_cast<unsigned char>(*s)); return u16(0); }
    // The size field covers the object's own header as well: 16 bytes of GUID plus 8 of size make
    // the 24 added to the body.
    Builder& object(const GUID& id, const Builder& body) { return guid(id).u64(24 + body.b.size()).bytes(body.b); }
};

Bytes WaveFormat() {
    Builder w;
    w.u16(0x161).u16(1).u32(22050).u32(4000).u16(743).u16(16).u16(0);
    return w.b;
}

// An 11-byte prefix whose last field, 40, is the length of the format block on the next line; that
// block starts with its own size, again 40. Change the block and both numbers must follow.
Bytes VideoTypeSpecific() {
    Builder v;
    v.u32(160).u32(120).u8(2).u16(40);
    v.u32(40).u32(160).u32(120).u16(1).u16(24).u32(0x32564D57).u32(0).u32(0).u32(0).u32(0).u32(0);
    return v.b;
}

// Used for the top-level object of stream 1 and for the one nested in stream 2's extended
// properties. The type-specific length is taken from the data, and the zero after it says that no
// error-correction data follows.
Builder StreamProperties(unsigned number, const GUID& type, const Bytes& typeSpecific) {
    Builder s;
    s.guid(type).guid(rk::asf::kNoErrorCorrection).u64(0).u32(static_cast<std::uint32_t>(typeSpecific.size())).u32(0);
    s.u16(number).u32(0).bytes(typeSpecific);
    return s;
}

// extraChildren: more objects for the Header Object, after the others.
Bytes MakeFile(const Bytes& extraChildren = {}, unsigned extraCount = 0) {
    constexpr std::uint32_t kPacket = 64;
    Builder fileProps;
    fileProps.guid(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}).u64(0).u64(0).u64(1).u64(0).u64(0).u64(1000);
    fileProps.u32(rk::asf::kFileFlagSeekable).u32(kPacket).u32(kPacket).u32(100000);

    Builder languages;  // one language, "en-us"
    languages.u16(1).u8(12).utf16("en-us");
    Builder metadata;  // stream 1, "Foo" = DWORD 7
    metadata.u16(1).u16(0).u16(1).u16(8).u16(rk::asf::kAttrDword).u32(4).utf16("Foo").u32(7);
    Builder library;  // language 0, stream 2, "Bar" = 2 bytes
    library.u16(1).u16(0).u16(2).u16(8).u16(rk::asf::kAttrBytes).u32(2).utf16("Bar").u16(0xBEEF);
    Builder esp;  // stream 2: bit rate, buffer, 25 fps, a name, sample durations, its Stream Properties
    esp.u64(0).u64(0).u32(200000).u32(3000).u32(3000).u32(200000).u32(3000).u32(3000).u32(5).u32(2);
    esp.u16(2).u16(0).u64(400000).u16(1).u16(1);
    esp.u16(0).u16(10).utf16("Main");
    esp.guid(rk::asf::kPayloadExtSampleDuration).u16(2).u32(0);
    esp.object(rk::asf::kStreamPropertiesObject, StreamProperties(2, rk::asf::kVideoMedia, VideoTypeSpecific()));
    Builder extensionData;
    extensionData.object(rk::asf::kLanguageListObject, languages).object(rk::asf::kMetadataObject, metadata);
    extensionData.object(rk::asf::kMetadataLibraryObject, library).object(rk::asf::kExtendedStreamPropertiesObject, esp);
    Builder extension;
    extension.guid(rk::asf::kHeaderExtensionReserved).u16(6).u32(static_cast<std::uint32_t>(extensionData.b.size()));
    extension.bytes(extensionData.b);

    Builder children;
    children.object(rk::asf::kFilePropertiesObject, fileProps);
    children.object(rk::asf::kStreamPropertiesObject, StreamProperties(1, rk::asf::kAudioMedia, WaveFormat()));
    children.object(rk::asf::kHeaderExtensionObject, extension);
    children.bytes(extraChildren);
    Builder header;
    header.u32(3 + extraCount).u8(1).u8(2).bytes(children.b);

    Builder packet;
    packet.u8(0x82).u16(0);        // two bytes of error-correction data
    packet.u8(0x08).u8(0x5D);      // single payload, padding length BYTE; usual property flags
    packet.u8(30).u32(0).u16(0);   // padding 30, send time 0, duration 0
    packet.u8(0x82).u8(0).u32(0);  // stream 2 key frame, object 0, offset 0
    packet.u8(10).u32(5).u32(1040).u16(40);  // replicated: size 5, time 1040 ms, sample duration 40 ms
    packet.bytes({'h', 'e', 'l', 'l', 'o'});
    packet.b.resize(kPacket, 0);
    Builder data;
    data.guid(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}).u64(1).u16(0x0101).bytes(packet.b);

    Builder file;
    file.object(rk::asf::kHeaderObject, header).object(rk::asf::kDataObject, data);
    return file.b;
}

TEST(HeaderObjects, ExtensionObjectsAndSampleDurations) {
    asf_test::TempDir dir;
    asf_test::WriteAll(dir.File("made.asf"), MakeFile());
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(dir.File("made.asf")), S_OK) << r.LastError();
    const rk::asf::FileHeader& h = r.Header();
    EXPECT_EQ(h.languages, std::vector<std::wstring>{L"en-us"});
    // Entries of the Metadata and the Metadata Library objects end up in one list, in file order.
    ASSERT_EQ(h.metadata.size(), 2u);
    EXPECT_EQ(h.metadata[0].name, L"Foo");
    EXPECT_EQ(h.metadata[0].streamNumber, 1);
    // Values are kept as raw bytes, so the DWORD 7 shows up little-endian.
    EXPECT_EQ(h.metadata[0].value, (std::vector<std::uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(h.metadata[1].name, L"Bar");
    EXPECT_EQ(h.metadata[1].streamNumber, 2);
    EXPECT_EQ(h.metadata[1].dataType, rk::asf::kAttrBytes);

    ASSERT_EQ(h.streams.size(), 2u);
    EXPECT_EQ(h.streams[0].Kind(), rk::asf::StreamKind::Audio);
    EXPECT_FALSE(h.streams[0].bHasExtended);
    const rk::asf::StreamProps* video = h.FindStream(2);
    ASSERT_NE(video, nullptr);  // known only from the nested Stream Properties Object
    EXPECT_EQ(video->Kind(), rk::asf::StreamKind::Video);
    EXPECT_EQ(video->typeSpecific, VideoTypeSpecific());
    EXPECT_EQ(video->dataBitrate, 200000u);
    EXPECT_EQ(video->bufferSizeMs, 3000u);
    // 400000 units of 100 ns are 40 ms, or 25 pictures a second.
    EXPECT_EQ(video->avgTimePerFrame, 400000u);
    EXPECT_EQ(video->maxObjectSize, 5u);
    ASSERT_EQ(video->names.size(), 1u);
    EXPECT_EQ(video->names[0].name, L"Main");
    ASSERT_EQ(video->payloadExtensions.size(), 1u);
    EXPECT_EQ(video->payloadExtensions[0].id, rk::asf::kPayloadExtSampleDuration);

    rk::asf::MediaObject o;
    ASSERT_EQ(r.ReadObject(o), S_OK) << r.LastError();
    EXPECT_EQ(o.streamNumber, 2);
    EXPECT_TRUE(o.bKeyFrame);
    EXPECT_EQ(o.presentationTime, 400000);  // 1040 ms less the 1000 ms preroll
    EXPECT_EQ(o.duration, 400000);
    EXPECT_EQ(o.data, (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    // The only packet held one whole object, so the next read reports the end, not an error.
    EXPECT_EQ(r.ReadObject(o), S_FALSE);
}

// A Codec List longer than the parser's read window (1 MB): entries of
// every size, some across the window's edges, runs of equal entries, and
// entries that differ only in their type. Every one comes back as written,
// in order; a count more than the bytes could hold fails the open at once.
TEST(HeaderObjects, CodecListsOfAnyLength) {
    struct Entry {
        unsigned type;
        std::string name, description;
        std::size_t cbInfo;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < 3000; ++i) {
        entries.push_back({i % 3 == 0 ? 1u : 2u, "codec " + std::to_string(i), i % 2 ? "" : "described", std::size_t(i % 7) * 211});
        if (i % 500 == 0)
            for (int k = 0; k < 20000; ++k) entries.push_back({2, "", "", 0});
        if (i % 700 == 0) entries.push_back({0xFFFF, std::string(30000, 'x'), std::string(30000, 'y'), 60000});
    }
    Builder list;
    list.guid(rk::asf::kCodecListReserved).u32(static_cast<std::uint32_t>(entries.size()));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Entry& e = entries[n];
        list.u16(e.type);
        for (const std::string* text : {&e.name, &e.description}) {
            if (text->empty()) {
                list.u16(0);
            } else {
                list.u16(static_cast<unsigned>(text->size() + 1)).utf16(text->c_str());
            }
        }
        list.u16(static_cast<unsigned>(e.cbInfo));
        for (std::size_t k = 0; k < e.cbInfo; ++k) list.u8(static_cast<unsigned>((n + k) & 0xFF));
    }
    ASSERT_GT(list.b.size(), 2u << 20);
    Builder object;
    object.object(rk::asf::kCodecListObject, list);
    asf_test::TempDir dir;
    asf_test::WriteAll(dir.File("codecs.asf"), MakeFile(object.b, 1));
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(dir.File("codecs.asf")), S_OK) << r.LastError();
    const rk::asf::CodecList& codecs = r.Header().codecs;
    ASSERT_EQ(codecs.size(), entries.size());
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const rk::asf::CodecEntry got = codecs[n];
        const Entry& e = entries[n];
        ASSERT_EQ(got.type, e.type) << n;
        ASSERT_EQ(got.name, std::wstring(e.name.begin(), e.name.end())) << n;
        ASSERT_EQ(got.description, std::wstring(e.description.begin(), e.description.end())) << n;
        ASSERT_EQ(got.info.size(), e.cbInfo) << n;
        for (std::size_t k = 0; k < e.cbInfo; ++k) ASSERT_EQ(got.info[k], (n + k) & 0xFF) << n;
    }
    // The runs are kept once: the list takes less than the object's bytes.
    EXPECT_LT(codecs.Bytes(), list.b.size());

    Builder tooMany;
    tooMany.guid(rk::asf::kCodecListReserved).u32(1000).bytes(Bytes(7999, 0));
    Builder cut;
    cut.object(rk::asf::kCodecListObject, tooMany);
    asf_test::WriteAll(dir.File("cut.asf"), MakeFile(cut.b, 1));
    rk::asf::Reader bad;
    EXPECT_EQ(bad.Open(dir.File("cut.asf")), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_NE(bad.LastError().find("1000 codec entries do not fit"), std::string::npos) << bad.LastError();
}

}  // namespace
