/*
 * Frees each FFmpeg handle with the call that belongs to its type. Most of these calls take the
 * pointer's address and null it, which here touches only the parameter p; the headers included
 * above supply their declarations.
 */
#include "runtime/codec/av_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace rk::codec {

void AvDeleter::operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
void AvDeleter::operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
void AvDeleter::operator()(AVFormatContext* p) const { avformat_close_input(&p); }
void AvDeleter::operator()(AVFrame* p) const { av_frame_free(&p); }
void AvDeleter::operator()(AVPacket* p) const { av_packet_free(&p); }
void AvDeleter::operator()(SwsContext* p) const { sws_freeContext(p); }
void AvDeleter::operator()(SwrContext* p) const { swr_free(&p); }

}  // namespace rk::codec
