/*
 * Gives a fixed answer for each media type conversion, whatever the input: the builders return
 * empty buffers, the fixup a null pointer, StreamFromMediaType E_NOTIMPL and the parsers false.
 * Output arguments are left untouched, so callers must test the result before using them.
 */
#include "runtime/asf/media_type.h"

namespace asf {

std::vector<BYTE> MediaTypeFromStream(const StreamProps&) { return {}; }
AM_MEDIA_TYPE* MediaTypeFixup(std::vector<BYTE>&) { return nullptr; }
HRESULT StreamFromMediaType(const AM_MEDIA_TYPE&, StreamProps&) { return E_NOTIMPL; }
bool ParseWaveFormat(const std::uint8_t*, std::size_t, WAVEFORMATEX&, std::vector<std::uint8_t>&) { return false; }
void AppendWaveFormat(std::vector<std::uint8_t>&, const WAVEFORMATEX&, const std::uint8_t*, std::size_t) {}
bool ParseBitmapInfo(const std::uint8_t*, std::size_t, BITMAPINFOHEADER&, std::vector<std::uint8_t>&) { return false; }
void AppendBitmapInfo(std::vector<std::uint8_t>&, const BITMAPINFOHEADER&, const std::uint8_t*, std::size_t) {}
bool ParseVideoTypeSpecific(const std::vector<std::uint8_t>&, BITMAPINFOHEADER&, std::vector<std::uint8_t>&) { return false; }
std::vector<std::uint8_t> MakeVideoTypeSpecific(const BITMAPINFOHEADER&, const std::uint8_t*, std::size_t) { return {}; }

}  // namespace asf
