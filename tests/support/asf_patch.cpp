/*
 * Makes altered ASF files for tests, in two ways. FlagEveryObjectKey, AddBitrateExclusion and
 * ShortenPlayDuration edit a whole file held in memory, and return false when the layout is not
 * what they need. The other functions describe large objects as a SparseObject, a written head
 * plus a number of zero bytes. WriteSparse then puts these into the header or behind the file's
 * content, seeking over the zeros instead of writing them.
 */
#include "tests/support/asf_patch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/asf_guids.h"

namespace rk::testsupport {
namespace {

using Bytes = std::vector<unsigned char>;

// Checks no bounds, so the caller must know the bytes are there. A width of 0 gives 0, which
// FlagPacket relies on for fields a packet leaves out.
std::uint64_t Le(const Bytes& b, size_t at, size_t cb) {
    std::uint64_t v = 0;
    for (size_t i = cb; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

// Overwrites bytes that exist already and never grows the buffer, so callers resize first.
void PutLe(Bytes& b, size_t at, std::uint64_t v, size_t cb) {
    for (size_t i = 0; i < cb; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The size in bytes of a field of length type 0-3 (none, byte, word, dword).
size_t FieldSize(unsigned type) { return type == 3 ? 4 : type; }

// Walks the packets of the Data Object and sets each payload's key-frame
// bit (the top bit of its stream-number byte).
bool FlagPacket(Bytes& b, size_t at, size_t packetSize) {
    const size_t end = at + packetSize;
    size_t p = at;
    // Asked before reading on, so that a wrong length inside the packet ends in false and not in
    // the next packet.
    auto need = [&](size_t n) { return p + n <= end; };
    if (!need(1)) return false;
    // The low four bits count the bytes that follow the flag byte: 0x82 skips 3 bytes in all.
    if (b[p] & 0x80) p += 1 + (b[p] & 0x0F);  // error correction data
    if (!need(2)) return false;
    const unsigned lengthFlags = b[p], propertyFlags = b[p + 1];
    p += 2;
    // Each length type is two bits of the flags. With 0x11, packet length and sequence are absent,
    // padding length is a word, and the lowest bit announces several payloads.
    const size_t packetLen = FieldSize((lengthFlags >> 5) & 3), sequence = FieldSize((lengthFlags >> 1) & 3);
    const size_t paddingLen = FieldSize((lengthFlags >> 3) & 3);
    if (!need(packetLen + sequence + paddingLen + 6)) return false;
    p += packetLen + sequence;
    const std::uint64_t padding = Le(b, p, paddingLen);
    p += paddingLen + 6;  // send time, duration
    const size_t replicatedLen = FieldSize(propertyFlags & 3), offsetLen = FieldSize((propertyFlags >> 2) & 3);
    const size_t objectLen = FieldSize((propertyFlags >> 4) & 3);
    const bool bMultiple = lengthFlags & 1;
    size_t payloads = 1, payloadLenType = 0;
    if (bMultiple) {
        if (!need(1)) return false;
        // One byte holds both the count and the length type: 0x82 means 2 payloads, each with a
        // word for its length.
        payloads = b[p] & 0x3F;
        payloadLenType = FieldSize(b[p] >> 6);
        ++p;
    }
    for (size_t i = 0; i < payloads; ++i) {
        if (!need(1 + objectLen + offsetLen + replicatedLen)) return false;
        // Just one bit changes and no size does, so nothing else in the file has to be adjusted.
        b[p] |= 0x80;
        p += 1 + objectLen + offsetLen;
        const std::uint64_t replicated = Le(b, p, replicatedLen);
        p += replicatedLen;
        if (!need(replicated)) return false;
        p += replicated;
        std::uint64_t length = 0;
        if (bMultiple) {
            if (!need(payloadLenType)) return false;
            length = Le(b, p, payloadLenType);
            p += payloadLenType;
        } else {
            // A single payload has no length field and takes what the padding leaves: 1000 bytes
            // left with 200 of padding make 800. The check comes first because the unsigned
            // subtraction would wrap.
            if (end - p < padding) return false;
            length = end - p - padding;
        }
        if (!need(length)) return false;
        p += length;
    }
    return true;
}

}  // namespace

bool FlagEveryObjectKey(Bytes& b) {
    if (!IsGuid(b, 0, kHeader) || b.size() < 30) return false;
    const size_t headerEnd = Le(b, 16, 8);
    size_t packetSize = 0;
    for (size_t at = 30; at + 24 <= headerEnd && at + 24 <= b.size();) {
        const size_t size = Le(b, at + 16, 8);
        if (size < 24) return false;
        // The minimum packet size, used below as the size of every packet.
        if (IsGuid(b, at, kFileProperties) && at + 96 <= b.size()) packetSize = Le(b, at + 92, 4);
        at += size;
    }
    // A packet size of 0 would keep the loop below from advancing.
    if (packetSize == 0 || !IsGuid(b, headerEnd, kData)) return false;
    // Limited to the bytes present, so in a file cut short the packets that are whole still get
    // flagged.
    const size_t dataEnd = std::min<size_t>(headerEnd + Le(b, headerEnd + 16, 8), b.size());
    // The first packet follows 50 bytes: object head (24), file ID (16), packet count (8) and a
    // reserved word. When a packet fails, those before it stay flagged.
    for (size_t at = headerEnd + 50; at + packetSize <= dataEnd; at += packetSize)
        if (!FlagPacket(b, at, packetSize)) return false;
    return true;
}

bool AddBitrateExclusion(Bytes& b, const std::vector<std::uint16_t>& streams) {
    if (!IsGuid(b, 0, kHeader) || b.size() < 30) return false;
    const size_t headerEnd = Le(b, 16, 8);
    if (headerEnd > b.size()) return false;
    Bytes object(kBitrateExclusion, kBitrateExclusion + 16);
    object.resize(24);
    object.insert(object.end(), kMutexBitrate, kMutexBitrate + 16);
    // The count is a word whose high byte stays 0, so the list may hold at most 255 streams.
    object.push_back(static_cast<unsigned char>(streams.size()));
    object.push_back(0);
    for (std::uint16_t n : streams) {
        object.push_back(static_cast<unsigned char>(n));
        object.push_back(static_cast<unsigned char>(n >> 8));
    }
    // The size can be filled in only once the list is complete: two streams give 24 + 16 + 2 + 4 =
    // 46.
    PutLe(object, 16, object.size(), 8);
    // Becomes the header's last object and moves everything behind it. headerEnd still holds the
    // old size, which the next line needs.
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(headerEnd), object.begin(), object.end());
    PutLe(b, 16, headerEnd + object.size(), 8);  // the Header Object's size
    PutLe(b, 24, Le(b, 24, 4) + 1, 4);           // and its number of objects
    return true;
}

// File Properties: object header (24), file ID (16), file size, creation
// date and packet count (8 each), then the play duration (8).
bool ShortenPlayDuration(Bytes& b, std::uint64_t cut100ns) {
    if (!IsGuid(b, 0, kHeader) || b.size() < 30) return false;
    const size_t headerEnd = Le(b, 16, 8);
    for (size_t at = 30; at + 24 <= headerEnd && at + 24 <= b.size();) {
        const size_t size = Le(b, at + 16, 8);
        if (size < 24) return false;
        if (IsGuid(b, at, kFileProperties) && at + 72 <= b.size()) {
            const std::uint64_t play = Le(b, at + 64, 8);
            // The duration is unsigned, so a cut longer than it would wrap to a huge value; the
            // buffer is then left as it was.
            if (play < cut100ns) return false;
            PutLe(b, at + 64, play - cut100ns, 8);
            return true;
        }
        at += size;
    }
    return false;
}

namespace {

// An object's header and fixed fields: the GUID, room for the size, then the fields.
Bytes ObjectHead(const unsigned char (&guid)[16], std::initializer_list<std::pair<std::uint64_t, size_t>> fields) {
    // The size stays 0 here, since the zeros to follow are not known yet; PutSparse fills it in.
    Bytes b(guid, guid + 16);
    b.resize(24);
    for (const auto& [value, cb] : fields) {
        b.resize(b.size() + cb);
        PutLe(b, b.size() - cb, value, cb);
    }
    return b;
}

bool Put(std::FILE* out, const Bytes& b, size_t from, size_t cb) {
    return cb == 0 || std::fwrite(b.data() + from, 1, cb, out) == cb;
}

// The object's bytes up to its zeros, with its size; then a hole for the zeros.
bool PutSparse(std::FILE* out, const SparseObject& o) {
    // Works on a copy, so the caller's object keeps its head unchanged.
    Bytes head = o.head;
    PutLe(head, 16, head.size() + o.zeros, 8);
    return Put(out, head, 0, head.size()) && std::fseek(out, static_cast<long>(o.zeros), SEEK_CUR) == 0;
}

}  // namespace

// The size given is that of the whole object, head included, so it must be at least 24.
SparseObject PaddingObject(std::uint64_t size) { return {ObjectHead(kPadding, {}), size - 24}; }

SparseObject CodecListOfEmptyEntries(std::uint32_t count) {
    Bytes head = ObjectHead(kCodecList, {});
    head.insert(head.end(), kCodecListReserved, kCodecListReserved + 16);
    head.resize(head.size() + 4);
    PutLe(head, head.size() - 4, count, 4);
    return {head, std::uint64_t{count} * 8};  // WORD type, name, description and information lengths
}

SparseObject IndexOfZeroEntries(std::uint32_t count) {
    // Interval, one specifier, one block; the specifier (stream 1, type 1);
    // the block's entry count and base position.
    return {ObjectHead(kIndex, {{1000, 4}, {1, 2}, {1, 4}, {1, 2}, {1, 2}, {count, 4}, {0, 8}}), std::uint64_t{count} * 4};
}

// New header objects go directly behind the 30 fixed bytes, ahead of the file's own, so the rest
// of the file is copied as it is.
bool WriteSparse(const Bytes& file, const std::string& path, const std::vector<SparseObject>& inHeader,
                 const std::vector<SparseObject>& after) {
    if (!IsGuid(file, 0, kHeader) || file.size() < 30) return false;
    Bytes head(file.begin(), file.begin() + 30);
    std::uint64_t added = 0;
    for (const SparseObject& o : inHeader) added += o.head.size() + o.zeros;
    PutLe(head, 16, Le(head, 16, 8) + added, 8);          // the Header Object's size
    PutLe(head, 24, Le(head, 24, 4) + inHeader.size(), 4);  // and its number of objects
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = Put(out, head, 0, head.size());
    for (const SparseObject& o : inHeader) ok = ok && PutSparse(out, o);
    ok = ok && Put(out, file, 30, file.size() - 30);
    // Kept alongside the writing, because seeking past the end does not lengthen a file until
    // something is written there.
    std::uint64_t size = file.size() + added;
    for (const SparseObject& o : after) {
        ok = ok && PutSparse(out, o);
        size += o.head.size() + o.zeros;
    }
    // fclose stands first so that the file is closed even when a write has failed; it can also
    // report a failure of its own.
    ok = std::fclose(out) == 0 && ok;
    std::error_code error;
    std::filesystem::resize_file(path, size, error);  // a last hole needs the size set
    return ok && !error;
}

}  // namespace rk::testsupport
