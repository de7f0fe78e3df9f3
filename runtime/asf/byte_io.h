// Little-endian byte access: a bounds-checked read cursor over a span whose
// reads fail instead of passing its end, and an append-only writer with
// in-place patching for sizes known later.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/types.h"

namespace rk::asf {

// Converts between raw bytes and integers, GUIDs or byte runs, whatever the host's byte order and
// the data's alignment. Cursor checks a read against Remaining() before it moves m_pos, so m_pos
// never passes m_cb, and the returned bool must be tested before the value is used. ByteWriter
// works the other way, appending to a vector and patching sizes into bytes already there. Neither
// owns its memory: the span or vector must outlive the object using it.
class Cursor {
public:
    Cursor() = default;
    // base: file offset of p[0], for messages.
    Cursor(const std::uint8_t* p, std::size_t cb, std::uint64_t base = 0) : m_p(p), m_cb(cb), m_base(base) {}

    // Cannot wrap, since m_pos never exceeds m_cb. The checks compare cb with this rather than
    // testing m_pos + cb, a sum that a huge cb could overflow.
    std::size_t Remaining() const { return m_cb - m_pos; }
    std::size_t Position() const { return m_pos; }
    std::uint64_t Offset() const { return m_base + m_pos; }
    const std::uint8_t* Here() const { return m_p + m_pos; }

    [[nodiscard]] bool U8(std::uint8_t& v) { return Fixed(&v, 1); }
    [[nodiscard]] bool U16(std::uint16_t& v) {
        std::uint8_t b[2];
        if (!Fixed(b, 2)) return false;
        v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    [[nodiscard]] bool U32(std::uint32_t& v) {
        std::uint8_t b[4];
        if (!Fixed(b, 4)) return false;
        v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    // Low half first. With six bytes left the first U32 succeeds and the second fails: v keeps its
    // old value, but the cursor has moved four bytes, as a failed compound read does not rewind.
    [[nodiscard]] bool U64(std::uint64_t& v) {
        std::uint32_t lo = 0, hi = 0;
        if (!U32(lo) || !U32(hi)) return false;
        v = lo | (static_cast<std::uint64_t>(hi) << 32);
        return true;
    }
    [[nodiscard]] bool Guid(GUID& g) {
        if (!U32(g.Data1) || !U16(g.Data2) || !U16(g.Data3)) return false;
        return Fixed(g.Data4, 8);
    }
    // A field whose width is given by a two-bit length type (0: absent, 1:
    // BYTE, 2: WORD, 3: DWORD); an absent field reads as 0.
    [[nodiscard]] bool Sized(unsigned lengthType, std::uint32_t& v) {
        // Only the two low bits count, so packed flags can be passed after a shift without
        // masking: 6 is taken as 2, a WORD.
        switch (lengthType & 3) {
            case 0: v = 0; return true;
            case 1: { std::uint8_t b = 0; if (!U8(b)) return false; v = b; return true; }
            case 2: { std::uint16_t w = 0; if (!U16(w)) return false; v = w; return true; }
            default: return U32(v);
        }
    }
    [[nodiscard]] bool Skip(std::size_t cb) {
        if (cb > Remaining()) return false;
        m_pos += cb;
        return true;
    }
    [[nodiscard]] bool Bytes(std::size_t cb, std::vector<std::uint8_t>& out) {
        if (cb > Remaining()) return false;
        out.assign(m_p + m_pos, m_p + m_pos + cb);
        m_pos += cb;
        return true;
    }
    // Hands out a pointer into the underlying span instead of a copy, so p is valid only as long
    // as that memory is.
    [[nodiscard]] bool Span(std::size_t cb, const std::uint8_t*& p) {
        if (cb > Remaining()) return false;
        p = m_p + m_pos;
        m_pos += cb;
        return true;
    }
    // A child cursor over the next cb bytes; this cursor moves past them.
    [[nodiscard]] bool Sub(std::size_t cb, Cursor& child) {
        if (cb > Remaining()) return false;
        // The child keeps counting in file offsets: with m_base 1000 and m_pos 24 its Offset()
        // starts at 1024. Its reads stop after cb bytes even if this cursor has more.
        child = Cursor(m_p + m_pos, cb, m_base + m_pos);
        m_pos += cb;
        return true;
    }

private:
    bool Fixed(void* out, std::size_t cb) {
        if (cb > Remaining()) return false;
        std::memcpy(out, m_p + m_pos, cb);
        m_pos += cb;
        return true;
    }

    const std::uint8_t* m_p = nullptr;
    std::size_t m_cb = 0;
    std::size_t m_pos = 0;
    std::uint64_t m_base = 0;
};

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    std::size_t Size() const { return m_out.size(); }
    void U8(std::uint8_t v) { m_out.push_back(v); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Bytes(g.Data4, 8);
    }
    void Bytes(const std::uint8_t* p, std::size_t cb) {
        if (cb) m_out.insert(m_out.end(), p, p + cb);
    }
    void Bytes(const std::vector<std::uint8_t>& v) { Bytes(v.data(), v.size()); }
    void PatchU32(std::size_t pos, std::uint32_t v) { Patch(pos, v, 4); }
    void PatchU64(std::size_t pos, std::uint64_t v) { Patch(pos, v, 8); }

    // An object: GUID and a size patched when it ends.
    std::size_t BeginObject(const GUID& id) {
        // An index into the whole vector, including whatever it held before this writer; EndObject
        // needs it back.
        const std::size_t start = m_out.size();
        Guid(id);
        U64(0);
        return start;
    }
    // The GUID fills 16 bytes, so the size field follows it. The size includes this 24-byte head:
    // an object without content gets 24. Objects may nest if the inner one ends first.
    void EndObject(std::size_t start) { PatchU64(start + 16, m_out.size() - start); }

private:
    void Le(std::uint64_t v, int cb) {
        for (int i = 0; i < cb; ++i) m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Patch(std::size_t pos, std::uint64_t v, int cb) {
        // Overwrites in place and never grows the vector, so pos + cb must lie within what has
        // been written.
        for (int i = 0; i < cb; ++i) m_out[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<std::uint8_t>& m_out;
};

// Stores v little-endian at p (cb bytes).
inline void StoreLe(std::uint8_t* p, std::uint64_t v, int cb) {
    // Lowest byte first, dropping bits beyond cb bytes: 0x1234 with cb 2 stores 0x34, 0x12.
    for (int i = 0; i < cb; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace rk::asf
