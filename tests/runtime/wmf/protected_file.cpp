/*
 * Edits an ASF file in memory: the whole file is read, one encryption object is put in as the
 * first object inside the Header Object, and the result is written back to the same path. The
 * object is built from little-endian, length-prefixed fields. No media data is encrypted; the
 * bytes behind the insertion point are just moved.
 */
#include "protected_file.h"

#include <cstdint>
#include <vector>

#include "media_helpers.h"

namespace wmf_test {

namespace {

using Bytes = std::vector<unsigned char>;

void PutLe(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Overwrites n bytes in place and does not grow the vector, so at + n must lie within it.
void PatchLe(Bytes& b, size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Goes from the highest byte down, so the bytes 34 12 give 0x1234.
std::uint64_t GetLe(const Bytes& b, size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// GUIDs in their on-disk byte order.
const unsigned char kContentEncryption[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                              0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
const unsigned char kExtendedContentEncryption[16] = {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                                      0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};

Bytes EncryptionObject(Encryption kind) {
    Bytes body;
    if (kind == Encryption::Content) {
        // The added '\0' is part of the string and so of its stored length: "DRM" is written with
        // length 4.
        const std::string secret = "0123", type = std::string("DRM") + '\0', key = std::string("key") + '\0',
                          url = std::string("http://localhost/") + '\0';
        for (const std::string* s : {&secret, &type, &key, &url}) {
            PutLe(body, s->size(), 4);
            body.insert(body.end(), s->begin(), s->end());
        }
    } else {
        const std::string data = "<WRMHEADER/>";
        PutLe(body, data.size(), 4);
        body.insert(body.end(), data.begin(), data.end());
    }
    const unsigned char* guid = kind == Encryption::Content ? kContentEncryption : kExtendedContentEncryption;
    Bytes object(guid, guid + 16);
    // The size covers the object's own 24 bytes of GUID and size field. The extended kind has a
    // body of 4 + 12 bytes, which makes 40.
    PutLe(object, 24 + body.size(), 8);
    object.insert(object.end(), body.begin(), body.end());
    return object;
}

}  // namespace

bool AddEncryptionObject(const std::string& path, Encryption kind) {
    Bytes file = ReadAll(path);
    // 16 + 8 + 4 + 2 = 30 bytes must be there before the fields are patched and the insertion
    // point is used.
    if (file.size() < 30) return false;
    Bytes object = EncryptionObject(kind);
    // Header Object: GUID, size (8), object count (4), two reserved bytes.
    PatchLe(file, 16, GetLe(file, 16, 8) + object.size(), 8);
    // Both patched fields lie before offset 30, so the insertion below does not move them.
    PatchLe(file, 24, GetLe(file, 24, 4) + 1, 4);
    file.insert(file.begin() + 30, object.begin(), object.end());
    WriteAll(path, file);
    return true;
}

}  // namespace wmf_test
