/*
 * Turns FFmpeg's return codes and log lines into an HRESULT, a Flow state and an error text. The
 * send and receive steps hand their return code to Classify, which passes real errors on to
 * AvFailure and maps the rest to a state. AvFailure appends the last error line that LogCallback
 * kept on the same thread, then clears it so that it cannot turn up in a later failure. That
 * detail is there only once QuietLogs has installed the callback.
 */
#include "runtime/codec/av_util.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "runtime/base/thread_budget.h"

namespace rk::codec {
namespace {

// FFmpeg's last complaint on this thread, for the message of the failure
// that follows it.
thread_local std::string t_lastLog;
std::atomic<bool> g_echoLogs{false};

void LogCallback(void* avcl, int level, const char* fmt, va_list args) {
    if (g_echoLogs) {
        va_list copy;
        // Formatting consumes a va_list, and `args` is needed again below, so the echo works on a
        // copy.
        va_copy(copy, args);
        av_log_default_callback(avcl, level, fmt, copy);
        va_end(copy);
    }
    // FFmpeg's levels grow less severe as they rise, so this keeps errors and worse and drops
    // warnings and chatter.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int prefix = 0;  // no "[codec @ address]"
    av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) t_lastLog = std::move(text);
}

Flow Classify(int ret, const char* what, AvCall call, HRESULT& hr, std::string& lastError) {
    // EAGAIN and end of file are negative too, but they are normal states of the exchange; `hr`
    // and `lastError` stay untouched for them.
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        hr = AvFailure(ret, what, lastError, call);
        return Flow::kFailed;
    }
    // Complaints about data the codec got past belong to no failure.
    t_lastLog.clear();
    if (ret >= 0) return Flow::kOk;
    if (ret == AVERROR(EAGAIN)) return Flow::kNeedInput;
    return Flow::kEnded;
}

}  // namespace

HRESULT AvFailure(int err, const std::string& what, std::string& lastError, AvCall call) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    lastError = what + ": " + text;
    if (!t_lastLog.empty()) {
        lastError += " (" + t_lastLog + ")";
        t_lastLog.clear();
    }
    // The call is looked at before the number. A bare -1 (EPERM) thus becomes E_INVALID_DATA from
    // Decoding, E_OUTOFMEMORY from Codec or Allocation, and only from File reaches the switch to
    // become E_ACCESSDENIED.
    if (call == AvCall::Allocation) return E_OUTOFMEMORY;
    if (call != AvCall::File && (err == AVERROR(EPERM) || err == AVERROR(EACCES)))
        return call == AvCall::Decoding ? E_INVALID_DATA : E_OUTOFMEMORY;
    switch (err) {
        case AVERROR(ENOENT):
            return E_FILE_NOT_FOUND;
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return E_ACCESSDENIED;
        case AVERROR(ENOMEM):
            return E_OUTOFMEMORY;
        case AVERROR(EINVAL):
            return E_INVALIDARG;
        case AVERROR(EIO):
            return E_READ_FAULT;
        case AVERROR_INVALIDDATA:
        case AVERROR_BUG:
            return E_INVALID_DATA;
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_ENCODER_NOT_FOUND:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_PATCHWELCOME:
        case AVERROR(ENOSYS):
            return E_UNSUPPORTED;
        default:
            return E_FAIL;
    }
}

HRESULT Failure(HRESULT hr, const std::string& text, std::string& lastError) {
    lastError = text;
    return hr;
}

// Whatever a decoder reports about the data it was given (bad data, a
// feature it does not know, a value out of range) means "skip this sample";
// only running out of memory is the caller's problem.
Flow AsDataFault(Flow f, HRESULT& hr) {
    // For example, AVERROR(EINVAL) leaves AvFailure as E_INVALIDARG and becomes E_INVALID_DATA
    // here, the one code that DecodeLoop counts as a dropped sample.
    if (f == Flow::kFailed && hr != E_OUTOFMEMORY) hr = E_INVALID_DATA;
    return f;
}

Flow SendTo(AVCodecContext* ctx, const AVPacket* in, HRESULT& hr, std::string& lastError) {
    int ret = avcodec_send_packet(ctx, in);
    // A second end of stream is harmless.
    if (!in && ret == AVERROR_EOF) return Flow::kOk;
    return AsDataFault(Classify(ret, "Decoding failed", AvCall::Decoding, hr, lastError), hr);
}

Flow SendTo(AVCodecContext* ctx, const AVFrame* in, HRESULT& hr, std::string& lastError) {
    int ret = avcodec_send_frame(ctx, in);
    if (!in && ret == AVERROR_EOF) return Flow::kOk;
    // No AsDataFault for encoders: their input is our own, so the mapped code reaches the caller
    // as it is.
    return Classify(ret, "Encoding failed", AvCall::Codec, hr, lastError);
}

Flow ReceiveFrom(AVCodecContext* ctx, AVFrame* out, HRESULT& hr, std::string& lastError) {
    return AsDataFault(Classify(avcodec_receive_frame(ctx, out), "Decoding failed", AvCall::Decoding, hr, lastError), hr);
}

Flow ReceiveFrom(AVCodecContext* ctx, AVPacket* out, HRESULT& hr, std::string& lastError) {
    return Classify(avcodec_receive_packet(ctx, out), "Encoding failed", AvCall::Codec, hr, lastError);
}

void QuietLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Read once, before the callback that uses it is installed; changing the variable later
        // has no effect.
        g_echoLogs = std::getenv("RK_FFMPEG_LOG") != nullptr;
        av_log_set_callback(LogCallback);
    });
}

int DecoderThreads(const AVCodec* codec) {
    // `codec` must not be null. Either kind of threading, by frame or by slice, is enough to get
    // the budget's share.
    if (!(codec->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS))) return 1;
    return static_cast<int>(base::Budget().decoderThreads);
}

}  // namespace rk::codec
