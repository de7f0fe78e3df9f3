/*
 * Builds a one-stream AVI in memory and writes it to disk in one go at the end. Out appends to a
 * byte vector; Open leaves a zero where a chunk's size belongs and Close fills it in, so nested
 * chunks have to be closed from the inside out for the outer sizes to include the inner padding.
 * The stream headers go first, then the packets while their offsets are noted, then the index made
 * from those offsets.
 */
#include "tests/runtime/codec/avi_file.h"

#include <cstdint>
#include <cstring>

#include "tests/runtime/codec/test_media.h"

namespace rk::codec::test {
namespace {

class Out {
public:
    // Lowest byte first, whatever the host's byte order: 0x10 is stored as 10 00 00 00.
    void U32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void U16(uint16_t v) { for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    // Takes exactly four characters and leaves out the terminator, so `t` must have at least four.
    void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
    void Bytes(const BYTE* p, size_t n) { b.insert(b.end(), p, p + n); }
    // Opens a chunk (or a RIFF/LIST with its form type) and returns where its
    // size goes; Close patches it and pads to an even length.
    size_t Open(const char* tag, const char* form = nullptr) {
        Tag(tag);
        size_t at = b.size();
        U32(0);
        if (form) Tag(form);
        return at;
    }
    // `at` is an index, not a pointer, because the vector may move as it grows. The size leaves
    // out its own four bytes and the pad: five bytes of data give size 5 and take up six.
    void Close(size_t at) {
        uint32_t size = static_cast<uint32_t>(b.size() - at - 4);
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(size >> (8 * i));
        if (size & 1) b.push_back(0);
    }
    std::vector<uint8_t> b;
};

}  // namespace

bool WriteAvi(const std::string& path, const MediaType& type, const std::vector<Packet>& packets) {
    const bool video = type.IsVideo();
    auto vih = type.VideoInfo();
    auto wfx = type.Wave();
    // Refused before anything is written, so a type without its format block leaves no file
    // behind.
    if (video ? !vih : !wfx) return false;
    Out o;
    size_t riff = o.Open("RIFF", "AVI ");
    size_t hdrl = o.Open("LIST", "hdrl");
    size_t avih = o.Open("avih");
    o.U32(video ? static_cast<uint32_t>(vih->AvgTimePerFrame / 10) : 0);  // microseconds per frame
    o.U32(0);
    o.U32(0);
    o.U32(0x10);  // has index
    o.U32(static_cast<uint32_t>(packets.size()));
    o.U32(0);
    o.U32(1);
    o.U32(0);
    o.U32(video ? static_cast<uint32_t>(vih->bmiHeader.biWidth) : 0);
    o.U32(video ? static_cast<uint32_t>(vih->bmiHeader.biHeight) : 0);
    for (int i = 0; i < 4; ++i) o.U32(0);
    o.Close(avih);
    size_t strl = o.Open("LIST", "strl");
    size_t strh = o.Open("strh");
    o.Tag(video ? "vids" : "auds");
    if (video) o.U32(vih->bmiHeader.biCompression); else o.U32(0);
    o.U32(0);
    o.U16(0);
    o.U16(0);
    o.U32(0);
    // Video: scale/rate is the frame rate. Audio: bytes at the average rate,
    // one block per sample unit.
    o.U32(video ? static_cast<uint32_t>(vih->AvgTimePerFrame) : wfx->nBlockAlign);
    // Rate over scale: with 400000 units of 100 ns per frame, 10000000 / 400000 is 25 frames a
    // second.
    o.U32(video ? 10000000u : wfx->nAvgBytesPerSec);
    o.U32(0);
    o.U32(static_cast<uint32_t>(packets.size()));
    o.U32(0);
    o.U32(0xFFFFFFFFu);
    o.U32(video ? 0 : wfx->nBlockAlign);
    for (int i = 0; i < 4; ++i) o.U16(0);
    o.Close(strh);
    size_t strf = o.Open("strf");
    // A video format block starts with fields that AVI does not store here; skipping them makes
    // the chunk begin at the BITMAPINFOHEADER, with any codec bytes after it.
    const size_t skip = video ? offsetof(VIDEOINFOHEADER, bmiHeader) : 0;
    o.Bytes(type.format.data() + skip, type.format.size() - skip);
    o.Close(strf);
    o.Close(strl);
    o.Close(hdrl);

    size_t movi = o.Open("LIST", "movi");
    // `movi` is where the size stands and the tag follows four bytes later, so the first packet's
    // offset is 4.
    const size_t moviStart = movi + 4;  // index offsets count from the 'movi' tag
    std::vector<uint32_t> offsets;
    for (const Packet& p : packets) {
        offsets.push_back(static_cast<uint32_t>(o.b.size() - moviStart));
        size_t c = o.Open(video ? "00dc" : "00wb");
        o.Bytes(p.data.data(), p.data.size());
        o.Close(c);
    }
    o.Close(movi);
    size_t idx = o.Open("idx1");
    for (size_t i = 0; i < packets.size(); ++i) {
        o.Tag(video ? "00dc" : "00wb");
        // The condition is the whole `keyFrame || !video`: audio packets are all marked as key
        // frames.
        o.U32(packets[i].keyFrame || !video ? 0x10 : 0);
        o.U32(offsets[i]);
        o.U32(static_cast<uint32_t>(packets[i].data.size()));
    }
    o.Close(idx);
    o.Close(riff);
    WriteAll(path, o.b);
    return true;
}

}  // namespace rk::codec::test
