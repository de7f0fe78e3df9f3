// What the ASF source offers of a file's streams: audio and video, JFIF
// images as pictures, and of the alternatives in each mutual exclusion only
// the one a player would pick.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "runtime/asf/asf_file.h"
#include "runtime/asf/file_reader.h"
#include "runtime/codec/media_type.h"

namespace rk::source {

// A JFIF image stream as pictures: the MJPG type at the image size its
// type-specific data gives (width, height, reserved; DWORDs). Empty when
// the stream is not a JFIF stream or the size is not a picture's.
std::optional<codec::MediaType> JfifPictureType(const asf::StreamProps& stream);

// The streams a player presents. Of each exclusion's alternatives: for bit
// rates the highest bit rate that has data, for languages and the other
// kinds the first that has data; when none has data, the first listed.
// "Has data" is judged from the media objects at the file's start (a
// bounded read; the reader is rewound afterwards). Streams in no exclusion
// are all kept.
std::set<std::uint16_t> PresentedStreams(const asf::FileHeader& header, asf::Reader& reader);

}  // namespace rk::source
