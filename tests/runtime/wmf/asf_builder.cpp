/*
 * Writes small ASF files from a FileDef and reads them back for the tests. Builder appends
 * little-endian fields; since an object's size precedes its body, BuildFile completes each inner
 * body before wrapping it, from stream descriptions up to the header, then adds one packet per
 * sample. WalkHeader splits a header into objects, and WalkObjects uses it to learn the packet
 * size before it steps through the packets. SetNominalByteRate changes one field in place. The
 * readers depend on fixed offsets that follow from the layouts written here.
 */
#include "asf_builder.h"

namespace wmf_test {

// Keeps the low 8 bits of v. The wider integer appends all end here, and each returns the builder
// so that calls can be chained in file order.
Builder& Builder::u8(unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
}
// Low byte first: 0x1234 is appended as 34 12. The wider ones split into halves the same way.
Builder& Builder::u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
Builder& Builder::u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
Builder& Builder::u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
// The first three fields are little-endian, the last eight bytes go in as they stand: the header
// GUID starts 30 26 B2 75 8E 66 CF 11 A6 D9.
Builder& Builder::guid(const GUID& g) { return u32(g.Data1).u16(g.Data2).u16(g.Data3).bytes(Bytes(g.Data4, g.Data4 + 8)); }
// x must not be this builder's own b, because a vector cannot insert a range of itself.
Builder& Builder::bytes(const Bytes& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
}
// One 16-bit unit per char, so only single-byte text comes out right. With the NUL, "en" takes 2 *
// (2 + 1) = 6 bytes, the count that callers write ahead of it.
Builder& Builder::utf16(const std::string& s, bool bNul) {
    for (char ch : s) u16(static_cast<unsigned char>(ch));
    return bNul ? u16(0) : *this;
}
// The size counts its own head, 16 bytes of GUID and 8 of size, so an empty body gives 24. The
// body must be finished by now, as nothing updates the size later.
Builder& Builder::object(const GUID& id, const Builder& body) { return guid(id).u64(24 + body.b.size()).bytes(body.b); }

namespace guids {
// A const at namespace scope is local to its source file unless declared extern first; the header
// included above does that, so other tests can link to these.
const GUID header = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const GUID data = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const GUID fileProperties = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID streamProperties = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID headerExtension = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID headerExtensionReserved = {0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID extendedStreamProperties = {0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A}};
const GUID languageList = {0x7C4346A9, 0xEFE0, 0x4BFC, {0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85}};
const GUID advancedMutualExclusion = {0xA08649CF, 0x4775, 0x4670, {0x8A, 0x16, 0x6E, 0x35, 0x35, 0x75, 0x66, 0xCD}};
const GUID bitrateMutualExclusion = {0xD6E229DC, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
const GUID streamBitrateProperties = {0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
const GUID streamPrioritization = {0xD4FED15B, 0x88D3, 0x454F, {0x81, 0xF0, 0xED, 0x5C, 0x45, 0x99, 0x9E, 0x24}};
const GUID bandwidthSharing = {0xA69609E6, 0x517B, 0x11D2, {0xB6, 0xAF, 0x00, 0xC0, 0x4F, 0xD9, 0x08, 0xE9}};
const GUID audioMedia = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const GUID videoMedia = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const GUID commandMedia = {0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
const GUID jfifMedia = {0xB61BE100, 0x5B4E, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const GUID binaryMedia = {0x3AFB65E2, 0x47EF, 0x40F2, {0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43}};
const GUID noErrorCorrection = {0x20FB5700, 0x5B55, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const GUID mutexLanguage = {0xD6E22A00, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
const GUID mutexBitrate = {0xD6E22A01, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
const GUID sharingExclusive = {0xAF6060AA, 0x5197, 0x11D2, {0xB6, 0xAF, 0x00, 0xC0, 0x4F, 0xD9, 0x08, 0xE9}};
const GUID extSampleDuration = {0xC6BD9450, 0x867F, 0x4907, {0x83, 0xA3, 0xC7, 0x79, 0x21, 0xB7, 0x33, 0xAD}};
}  // namespace guids

namespace {

const GUID kFileId = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// 54 bytes come before the type-specific data, an offset SetNominalByteRate counts on. The stream
// number shares its WORD with flags and has only the low 7 bits, so it must stay below 128.
Builder StreamProperties(const StreamDef& s) {
    Builder b;
    b.guid(s.type).guid(guids::noErrorCorrection).u64(0);
    b.u32(static_cast<std::uint32_t>(s.typeSpecific.size())).u32(0).u16(s.number).u32(0).bytes(s.typeSpecific);
    return b;
}

Builder ExtendedStreamProperties(const StreamDef& s) {
    Builder b;
    // Times, then bit rate, buffer 1000 ms, fullness 1000 ms (twice), max object 0, flags 0.
    const std::uint32_t peak = s.peakBitrate ? s.peakBitrate : s.bitrate, peakBuffer = s.peakBufferMs ? s.peakBufferMs : 1000;
    // With the peak fields left at 0 the second bucket repeats the first: for the default stream,
    // 64000 and 1000 ms in both.
    b.u64(0).u64(0).u32(s.bitrate).u32(1000).u32(1000).u32(peak).u32(peakBuffer).u32(peakBuffer).u32(0).u32(0);
    b.u16(s.number).u16(s.languageIndex).u64(s.frameTime);
    // These counts must agree with the entries written below, or a reader takes the following
    // bytes for the wrong field. With only secondName set, the count is 1 and that entry still has
    // language index 1.
    b.u16((s.name.empty() ? 0 : 1) + (s.secondName.empty() ? 0 : 1)).u16(static_cast<unsigned>(s.extensions.size()));
    // The length is in bytes and includes the NUL: "abc" gives 8.
    if (!s.name.empty()) b.u16(0).u16(static_cast<unsigned>(2 * (s.name.size() + 1))).utf16(s.name);
    if (!s.secondName.empty()) b.u16(1).u16(static_cast<unsigned>(2 * (s.secondName.size() + 1))).utf16(s.secondName);
    // The closing DWORD is the length of further data for the extension; at 0 the next entry
    // follows directly.
    for (const ExtensionDef& e : s.extensions) b.guid(e.id).u16(e.size).u32(0);
    // Comes after the counted lists, where a reader finds it as whatever remains of the body.
    if (s.bOnlyInExtended) b.object(guids::streamProperties, StreamProperties(s));
    return b;
}

// The inner objects are gathered first because their total size is written ahead of them. Empty
// lists leave their object out altogether.
Builder HeaderExtension(const FileDef& def) {
    Builder data;
    for (const StreamDef& s : def.streams)
        if (s.bExtended) data.object(guids::extendedStreamProperties, ExtendedStreamProperties(s));
    if (!def.languages.empty()) {
        Builder list;
        list.u16(static_cast<unsigned>(def.languages.size()));
        // The length has a single byte, so 126 characters (254 bytes) is the limit; 127 would wrap
        // to 0. "en-us" gives 12.
        for (const std::string& l : def.languages) list.u8(static_cast<unsigned>(2 * (l.size() + 1))).utf16(l);
        data.object(guids::languageList, list);
    }
    for (const ExclusionDef& m : def.exclusions) {
        // The others go to the top of the header, in BuildFile.
        if (!m.bAdvanced) continue;
        Builder x;
        x.guid(m.type).u16(static_cast<unsigned>(m.streams.size()));
        for (std::uint16_t n : m.streams) x.u16(n);
        data.object(guids::advancedMutualExclusion, x);
    }
    if (!def.priorities.empty()) {
        Builder p;
        p.u16(static_cast<unsigned>(def.priorities.size()));
        for (std::uint16_t n : def.priorities) p.u16(n).u16(0);
        data.object(guids::streamPrioritization, p);
    }
    if (!def.sharing.empty()) {
        Builder x;  // 128 kbit/s in a 1000 ms window
        x.guid(guids::sharingExclusive).u32(128000).u32(1000).u16(static_cast<unsigned>(def.sharing.size()));
        for (std::uint16_t n : def.sharing) x.u16(n);
        data.object(guids::bandwidthSharing, x);
    }
    Builder ext;
    // 16 + 2 + 4 = 22 bytes stand before the inner objects; Walk skips the same number.
    ext.guid(guids::headerExtensionReserved).u16(6).u32(static_cast<std::uint32_t>(data.b.size())).bytes(data.b);
    return ext;
}

// One sample in one packet: a single payload, padding after it.
Bytes Packet(const FileDef& def, const SampleDef& s) {
    Builder p;
    // Only the presentation time includes the preroll. A sample at 250 ms with 1000 ms of preroll
    // is presented at 1250 and sent at 250.
    const std::uint32_t pts = s.timeMs + def.prerollMs;
    // The high bit announces error-correction data and the low four bits give its length, 2.
    p.u8(0x82).u16(0);  // two bytes of error-correction data
    // Two-bit codes: 0x10 has 2 (WORD) in bits 3-4 for the padding. 0x5D is 01 01 11 01 in binary,
    // from the top: stream number, object number, offset, replicated data. Changing a code means
    // changing the field's width below and the sum in fixed.
    p.u8(0x10).u8(0x5D);  // single payload, padding length WORD; replicated BYTE, offset DWORD, numbers BYTE
    // In writing order: error correction, flags, padding length, send time, duration, stream,
    // object number, offset, replicated length, size and time. That makes 28 bytes before any
    // extensions.
    const std::size_t fixed = 3 + 2 + 2 + 4 + 2 + 1 + 1 + 4 + 1 + 8 + s.extensions.size();
    // The subtraction is unsigned, so the data must fit: at most 484 bytes in a 512-byte packet
    // without extensions. A 40-byte sample leaves 444.
    const std::size_t padding = def.packetSize - fixed - s.data.size();
    p.u16(static_cast<unsigned>(padding)).u32(s.timeMs).u16(0);
    // Each packet holds a whole object, so the offset is 0. WalkObjects starts a new object at
    // offset 0 and ignores the object number, which can therefore stay 0.
    p.u8(s.stream | (s.bKey ? 0x80 : 0)).u8(0).u32(0);
    // The replicated length is one byte, which limits the extensions to 247 bytes.
    p.u8(static_cast<unsigned>(8 + s.extensions.size())).u32(static_cast<std::uint32_t>(s.data.size())).u32(pts);
    p.bytes(s.extensions).bytes(s.data);
    p.b.resize(def.packetSize, 0);
    return p.b;
}

}  // namespace

// A WAVEFORMATEX of 18 bytes: mono, 22050 Hz, 16 bits, no extra data. The byte rate lands at
// offset 8, where SetNominalByteRate writes.
Bytes WaveFormat(std::uint16_t tag, std::uint32_t bytesPerSecond, std::uint16_t blockAlign) {
    Builder w;
    w.u16(tag).u16(1).u32(22050).u32(bytesPerSecond).u16(blockAlign).u16(16).u16(0);
    return w.b;
}

Bytes VideoFormat(std::uint32_t width, std::uint32_t height) {
    Builder v;
    v.u32(width).u32(height).u8(2).u16(40);
    // This block is the 40 bytes that the WORD before it promises. The image size assumes 3 bytes
    // per pixel: 160 x 120 gives 57600.
    v.u32(40).u32(width).u32(height).u16(1).u16(24).u32(0x32564D57).u32(width * height * 3).u32(0).u32(0).u32(0).u32(0);
    return v.b;
}

Bytes BuildFile(const FileDef& def) {
    std::uint32_t lastMs = 0;
    // Takes the largest time whatever the order; without samples it stays 0.
    for (const SampleDef& s : def.samples) lastMs = std::max(lastMs, s.timeMs);
    const std::uint64_t packets = def.samples.size();

    Builder fileProps;
    fileProps.guid(kFileId).u64(0).u64(0).u64(def.bBroadcast ? 0 : packets);
    // In 100-ns units, with 100 ms allowed for the last sample. A last time of 750 and 1000 ms of
    // preroll give 18500000 here and 8500000 in the next field, which leaves the preroll out.
    // Widening lastMs first keeps the sum from overflowing 32 bits.
    fileProps.u64(def.bBroadcast ? 0 : (std::uint64_t{lastMs} + 100 + def.prerollMs) * 10000);
    fileProps.u64(def.bBroadcast ? 0 : (std::uint64_t{lastMs} + 100) * 10000).u64(def.prerollMs);
    // Flag 1 marks a broadcast, 2 a seekable file. Minimum and maximum packet size are equal,
    // since packets are found by stepping a fixed size.
    fileProps.u32(def.bBroadcast ? 1 : 2).u32(def.packetSize).u32(def.packetSize).u32(1000000);

    Builder children;
    // File properties and header extension are always present; each further object at the top must
    // raise the count.
    unsigned count = 2;
    children.object(guids::fileProperties, fileProps);
    children.object(guids::headerExtension, HeaderExtension(def));
    for (const StreamDef& s : def.streams) {
        // Such a stream is described inside its extended properties, so it needs bExtended as well
        // to appear at all.
        if (s.bOnlyInExtended) continue;
        children.object(guids::streamProperties, StreamProperties(s));
        ++count;
    }
    for (const ExclusionDef& m : def.exclusions) {
        if (m.bAdvanced) continue;
        Builder x;
        x.guid(m.type).u16(static_cast<unsigned>(m.streams.size()));
        for (std::uint16_t n : m.streams) x.u16(n);
        children.object(guids::bitrateMutualExclusion, x);
        ++count;
    }
    Builder header;
    // These 6 bytes after the 24-byte object head put the first child at offset 30, where the
    // walkers begin.
    header.u32(count).u8(1).u8(2).bytes(children.b);

    Builder data;
    // 26 bytes after the 24-byte head: the first packet starts 50 bytes into the data object.
    data.guid(kFileId).u64(def.bBroadcast ? 0 : packets).u16(0x0101);
    for (const SampleDef& s : def.samples) data.bytes(Packet(def, s));
    Builder file;
    file.object(guids::header, header);
    if (def.bBroadcast) {
        file.guid(guids::data).u64(0).bytes(data.b);  // size unknown, as a live capture leaves it
    } else {
        file.object(guids::data, data);
    }
    return file.b;
}

namespace {

// Goes from the highest byte down, so 34 12 gives 0x1234. cb may be at most 8, and at() throws
// when the field runs past the end.
std::uint64_t Le(const Bytes& b, std::size_t at, int cb) {
    std::uint64_t v = 0;
    for (int i = cb - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

GUID GuidAt(const Bytes& b, std::size_t at) {
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(Le(b, at, 4));
    g.Data2 = static_cast<std::uint16_t>(Le(b, at + 4, 2));
    g.Data3 = static_cast<std::uint16_t>(Le(b, at + 6, 2));
    for (int i = 0; i < 8; ++i) g.Data4[i] = b.at(at + 8 + static_cast<std::size_t>(i));
    return g;
}

// Appends objects to out in the order their ends are reached, so those inside the header extension
// come before the extension itself.
void Walk(const Bytes& b, std::size_t at, std::size_t end, bool bInExtension, std::vector<HeaderObject>& out) {
    while (at + 24 <= end) {
        HeaderObject o;
        o.id = GuidAt(b, at);
        const std::size_t size = static_cast<std::size_t>(Le(b, at + 16, 8));
        // A size below 24 could not cover its own head, and 0 would never advance. The objects
        // found so far are kept.
        if (size < 24 || at + size > end) return;
        o.body.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 24), b.begin() + static_cast<std::ptrdiff_t>(at + size));
        o.bInExtension = bInExtension;
        // Goes down one level only, as the inner call has bInExtension set.
        if (!bInExtension && o.id == guids::headerExtension && o.body.size() >= 22)
            Walk(b, at + 24 + 22, at + size, true, out);
        out.push_back(std::move(o));
        at += size;
    }
}

}  // namespace

std::vector<HeaderObject> WalkHeader(const Bytes& file) {
    std::vector<HeaderObject> out;
    if (file.size() < 30 || GuidAt(file, 0) != guids::header) return out;
    const std::size_t size = static_cast<std::size_t>(Le(file, 16, 8));
    // The smaller of stated and real size keeps the walk inside a file that was cut short.
    Walk(file, 30, std::min(size, file.size()), false, out);
    return out;
}

namespace {

// A field of 0, 1, 2 or 4 bytes, as a two-bit length type gives it.
std::uint32_t Field(const Bytes& b, std::size_t& at, unsigned lengthType) {
    static const int kSize[4] = {0, 1, 2, 4};
    const int cb = kSize[lengthType & 3];
    const auto v = static_cast<std::uint32_t>(cb ? Le(b, at, cb) : 0);
    at += static_cast<std::size_t>(cb);
    return v;
}

}  // namespace

std::map<int, std::vector<WalkedObject>> WalkObjects(const Bytes& file) {
    std::map<int, std::vector<WalkedObject>> out;
    std::size_t packetSize = 0;
    // The maximum packet size is at offset 72: a GUID, six QWORDs, the flags, then the minimum
    // size.
    for (const HeaderObject& o : WalkHeader(file))
        if (o.id == guids::fileProperties) packetSize = static_cast<std::size_t>(Le(o.body, 16 + 8 * 6 + 4 + 4, 4));
    const std::size_t headerSize = static_cast<std::size_t>(Le(file, 16, 8));
    if (!packetSize || file.size() < headerSize + 50 || GuidAt(file, headerSize) != guids::data) return out;
    std::map<int, std::uint32_t> expected;  // size of the object being put together, per stream
    // Runs to the end of the file without reading the data object's size, so broadcast files with
    // size 0 work too. A partial last packet is left out.
    for (std::size_t packet = headerSize + 50; packet + packetSize <= file.size(); packet += packetSize) {
        // An object with this GUID after the packets ends the walk; otherwise its bytes would be
        // read as a packet.
        if (GuidAt(file, packet) == GUID{0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}}) break;
        std::size_t at = packet;
        const std::uint8_t ec = file.at(at++);
        if (ec & 0x80) at += ec & 0x0F;
        const std::uint8_t lengthFlags = file.at(at++), propertyFlags = file.at(at++);
        // The three fields must be read in this order, since each call moves at. Field looks at
        // the low two bits only: 0x10 gives code 0, 0 and 2, so just the padding takes space, two
        // bytes.
        Field(file, at, lengthFlags >> 5);  // packet length
        Field(file, at, lengthFlags >> 1);  // sequence
        const std::uint32_t padding = Field(file, at, lengthFlags >> 3);
        at += 6;  // send time, duration
        unsigned payloads = 1, payloadLengthType = 0;
        const bool bMultiple = lengthFlags & 1;
        if (bMultiple) {
            const std::uint8_t f = file.at(at++);
            // The low six bits count the payloads, the top two are the code for the width of each
            // payload's length.
            payloads = f & 0x3F;
            payloadLengthType = f >> 6;
        }
        for (unsigned i = 0; i < payloads; ++i) {
            const int stream = file.at(at++) & 0x7F;
            Field(file, at, propertyFlags >> 4);  // object number
            const std::uint32_t offset = Field(file, at, propertyFlags >> 2);
            const std::uint32_t replicated = Field(file, at, propertyFlags);
            if (replicated < 8) return out;  // compressed payloads: not expected here
            const auto size = static_cast<std::uint32_t>(Le(file, at, 4));
            const auto time = static_cast<std::uint32_t>(Le(file, at + 4, 4));
            Bytes extensions(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             file.begin() + static_cast<std::ptrdiff_t>(at + replicated));
            at += replicated;
            // A lone payload has no length field and fills the packet up to the padding. For the
            // 40-byte sample in Packet, at is 28 bytes in: 512 - 444 - 28 = 40.
            const std::size_t length =
                bMultiple ? Field(file, at, payloadLengthType) : packet + packetSize - padding - at;
            Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
            auto& list = out[stream];
            // A later offset continues the stream's latest object, so the pieces of one object
            // must follow each other within their stream.
            if (offset == 0) {
                list.push_back(WalkedObject{time, std::move(extensions), {}});
                expected[stream] = size;
            }
            // A piece whose start was never seen is dropped, though its stream still has an entry
            // with an empty list.
            if (!list.empty()) list.back().data.insert(list.back().data.end(), data.begin(), data.end());
        }
    }
    return out;
}

bool SetNominalByteRate(Bytes& file, std::uint16_t number, std::uint32_t bytesPerSecond) {
    if (file.size() < 30 || GuidAt(file, 0) != guids::header) return false;
    const std::size_t end = std::min(static_cast<std::size_t>(Le(file, 16, 8)), file.size());
    // The Stream Properties Objects sit at the top of the header: GUID, QWORD
    // size, then stream type GUID, error correction type GUID, QWORD time
    // offset, DWORD type-specific length, DWORD error correction length,
    // WORD flags (stream number in the low 7 bits), DWORD reserved, and the
    // type-specific data (for audio a WAVEFORMATEX, byte rate at offset 8).
    for (std::size_t at = 30; at + 24 <= end;) {
        const std::size_t size = static_cast<std::size_t>(Le(file, at + 16, 8));
        if (size < 24 || at + size > end) return false;
        const std::size_t body = at + 24;
        // The size test guarantees that the fields read here and the four rate bytes, at 8 to 11
        // of the audio format, lie within the object.
        if (GuidAt(file, at) == guids::streamProperties && size >= 24 + 54 + 12 &&
            GuidAt(file, body) == guids::audioMedia && (Le(file, body + 48, 2) & 0x7F) == number) {
            const std::size_t rate = body + 54 + 8;
            // Overwrites four bytes, low byte first, so no size or offset changes.
            for (int i = 0; i < 4; ++i) file[rate + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytesPerSecond >> (8 * i));
            return true;
        }
        at += size;
    }
    return false;
}

}  // namespace wmf_test
