// Temporary: entry points not yet implemented.
#include "runtime/codec/audio_converter.h"
#include "runtime/codec/decoder.h"
#include "runtime/codec/demuxer.h"
#include "runtime/codec/encoder.h"
#include "runtime/codec/picture_scaler.h"
#include "runtime/codec/video_converter.h"

namespace codec {

class SampleFormatter {};
PictureScaler::~PictureScaler() = default;

Decoder::Decoder() = default;
Decoder::~Decoder() = default;
// The AM_MEDIA_TYPE overloads of Create and SetOutputType only wrap their argument and forward it,
// so the MediaType overload alone decides the result.
HRESULT Decoder::Create(const AM_MEDIA_TYPE& compressed, std::unique_ptr<Decoder>& out) {
    return Create(MediaType(compressed), out);
}
// E_NOTIMPL is a failure code and the holder is left as the caller passed it, so the result must
// be tested before the pointer is used. The other factories here behave the same way.
HRESULT Decoder::Create(const MediaType&, std::unique_ptr<Decoder>&) { return E_NOTIMPL; }
// Answers false for every type, in agreement with Create, which makes no decoder.
bool Decoder::CanDecode(const AM_MEDIA_TYPE&) { return false; }
HRESULT Decoder::SetOutputType(const AM_MEDIA_TYPE& mt) { return SetOutputType(MediaType(mt)); }
HRESULT Decoder::SetOutputType(const MediaType&) { return E_NOTIMPL; }
HRESULT Decoder::Send(const BYTE*, size_t, REFERENCE_TIME, bool, bool) { return E_NOTIMPL; }
HRESULT Decoder::SendEndOfStream() { return E_NOTIMPL; }
// A failure rather than S_FALSE, so a receive loop sees an error and not a request for more input.
HRESULT Decoder::Receive(Frame&) { return E_NOTIMPL; }
void Decoder::Flush() {}

Encoder::Encoder() = default;
Encoder::~Encoder() = default;
HRESULT Encoder::CreateVideo(const VideoEncoderSettings&, std::unique_ptr<Encoder>&) { return E_NOTIMPL; }
HRESULT Encoder::CreateAudio(const AudioEncoderSettings&, std::unique_ptr<Encoder>&) { return E_NOTIMPL; }
HRESULT Encoder::Send(const BYTE*, size_t, REFERENCE_TIME) { return E_NOTIMPL; }
HRESULT Encoder::SendEndOfStream() { return E_NOTIMPL; }
HRESULT Encoder::Receive(Packet&) { return E_NOTIMPL; }

Demuxer::Demuxer() = default;
Demuxer::~Demuxer() = default;
// The error string is left unwritten, so the HRESULT is all a caller has to report.
HRESULT Demuxer::Open(const std::string&, std::unique_ptr<Demuxer>&, std::string*) { return E_NOTIMPL; }
HRESULT Demuxer::ReadPacket(Packet&) { return E_NOTIMPL; }
HRESULT Demuxer::Seek(REFERENCE_TIME) { return E_NOTIMPL; }

VideoConverter::VideoConverter() = default;
VideoConverter::~VideoConverter() = default;
HRESULT VideoConverter::Create(const MediaType&, const MediaType&, std::unique_ptr<VideoConverter>&) { return E_NOTIMPL; }
HRESULT VideoConverter::Convert(const BYTE*, size_t, std::vector<BYTE>&) { return E_NOTIMPL; }

AudioConverter::AudioConverter() = default;
AudioConverter::~AudioConverter() = default;
HRESULT AudioConverter::Create(DWORD, WORD, DWORD, WORD, std::unique_ptr<AudioConverter>&) { return E_NOTIMPL; }
// The output vector is not touched, so whatever it held before the call is still there.
HRESULT AudioConverter::Convert(const BYTE*, size_t, std::vector<BYTE>&) { return E_NOTIMPL; }
HRESULT AudioConverter::Flush(std::vector<BYTE>&) { return E_NOTIMPL; }

}  // namespace codec
