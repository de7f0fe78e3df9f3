/*
 * Describes files with unusual stream mixes as FileDefs, which BuildFile turns into bytes. The
 * recipes combine Stream and Samples; Samples gets its payloads from Fill, so stream number and
 * time determine the content.
 */
#include "asf_fixtures.h"

namespace wmf_test {

Bytes Fill(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Wraps at 256: seed 31 gives 31, 38, 45.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

std::vector<SampleDef> Samples(const std::vector<std::uint16_t>& streams, std::size_t size) {
    std::vector<SampleDef> samples;
    // Times on the outside keep the list in time order with the streams interleaved. Stream 2 at
    // 500 ms gets seed 2 * 31 + 2 = 64, so mixed-up payloads show.
    for (std::uint32_t t = 0; t < 1000; t += 250)
        for (std::uint16_t n : streams)
            samples.push_back(SampleDef{n, t, Fill(size, static_cast<std::uint8_t>(n * 31 + t / 250)), {}, true});
    return samples;
}

StreamDef Stream(std::uint16_t n, const GUID& type, Bytes typeSpecific, bool bOnlyInExtended) {
    StreamDef s;
    s.number = n;
    s.type = type;
    s.typeSpecific = std::move(typeSpecific);
    s.bOnlyInExtended = bOnlyInExtended;
    return s;
}

FileDef BinaryMediaOnlyInExtendedProperties() {
    FileDef def;
    Builder binary;  // major type, subtype, fixed size, temporal, sample size, format type (none), no format
    binary.guid(guids::binaryMedia).guid(GUID{0x11, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
    binary.u32(1).u32(0).u32(0).guid(GUID{0x0F6417D6, 0xc318, 0x11d0, {0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}}).u32(0);
    // The last argument leaves stream 2 out of the header's top level.
    def.streams = {Stream(1, guids::audioMedia, WaveFormat(0x161, 4000, 100)), Stream(2, guids::binaryMedia, binary.b, true)};
    def.samples = Samples({1, 2});
    return def;
}

FileDef JfifImageAndMp3() {
    FileDef def;
    Builder jfif;  // width, height, reserved
    jfif.u32(160).u32(120).u32(0);
    def.streams = {Stream(1, guids::jfifMedia, jfif.b), Stream(2, guids::audioMedia, WaveFormat(0x55, 4000, 1))};
    def.samples = Samples({1, 2});
    return def;
}

FileDef CommandStreamWithoutPackets() {
    FileDef def;
    def.streams = {Stream(1, guids::audioMedia, WaveFormat(0x161, 4000, 100)), Stream(2, guids::commandMedia, {})};
    // With no samples, BuildFile writes zero totals and a data object without packets.
    def.bBroadcast = true;
    return def;
}

}  // namespace wmf_test
