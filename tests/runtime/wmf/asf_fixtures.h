// Recipes of small ASF files that Windows tools write and ffmpeg cannot,
// shared by the direct road's tests at engine and at tool level.
#pragma once

#include "asf_builder.h"

namespace wmf_test {

// n bytes that differ with the seed.
Bytes Fill(std::size_t n, std::uint8_t seed);
// Samples every 250 ms for a second on each stream, distinct bytes each.
std::vector<SampleDef> Samples(const std::vector<std::uint16_t>& streams, std::size_t size = 40);
StreamDef Stream(std::uint16_t n, const GUID& type, Bytes typeSpecific, bool bOnlyInExtended = false);

// Audio beside a binary-media stream known only from its Extended Stream Properties.
FileDef BinaryMediaOnlyInExtendedProperties();
// A JFIF image stream beside MP3 audio.
FileDef JfifImageAndMp3();
// A broadcast capture that stopped at once: audio and a command stream, no packets.
FileDef CommandStreamWithoutPackets();

}  // namespace wmf_test
