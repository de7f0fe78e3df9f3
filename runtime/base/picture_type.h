// What a compressed video picture needs, read from the codec's own picture
// header rather than the container's key-frame flag (which some writers set
// on every object). Decisions that start decoding afresh at a picture (where
// to cut a clip into decoding runs, whether a decoder may be reused) go by
// this; where the header cannot be read the answer is Unknown, and callers
// treat that as "needs the pictures before it".
#pragma once

#include <optional>
#include <span>

#include "platform/types.h"

namespace rk::base {

enum class PictureKind {
    Unknown,
    Intra,  // decodes on its own, and nothing after it refers to a picture before it
    Inter,  // refers to other pictures
};

class PictureHeaders {
public:
    // The reader for a video stream of `subtype` whose format block holds
    // `extra` after its VIDEOINFOHEADER (the codec's private data), or none
    // when the codec's picture headers are not known here or its private
    // data cannot be read.
    static std::optional<PictureHeaders> For(const GUID& subtype, std::span<const BYTE> extra);

    PictureKind Kind(std::span<const BYTE> sample) const;

private:
    enum class Syntax {
        Jpeg,         // every picture intra
        MsMpeg4v1,    // start code, frame number, 2-bit type
        MsMpeg4,      // 2-bit type first (MS-MPEG4 v2/v3, WMV7)
        Wmv2,         // 1-bit type first
        Wmv9,         // simple and main profile; fields per the sequence header
    };
    explicit PictureHeaders(Syntax syntax) : m_syntax(syntax) {}

    Syntax m_syntax;
    // The sequence header fields that come before the picture type.
    bool m_bInterpolation = false;
    bool m_bRangeReduction = false;
    bool m_bBFrames = false;
};

}  // namespace rk::base
