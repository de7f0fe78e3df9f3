// Ownership of FFmpeg handles without FFmpeg's headers: the types are only
// forward-declared here and freed by the deleter defined in av_ptr.cpp.
#pragma once

#include <memory>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace rk::codec {

struct AvDeleter {
    void operator()(AVCodecContext* p) const;
    void operator()(AVCodecParameters* p) const;
    void operator()(AVFormatContext* p) const;
    void operator()(AVFrame* p) const;
    void operator()(AVPacket* p) const;
    void operator()(SwsContext* p) const;
    void operator()(SwrContext* p) const;
};

template <class T>
using AvPtr = std::unique_ptr<T, AvDeleter>;

}  // namespace rk::codec
