// Result codes of the codec wrapper. Every call returns an HRESULT: S_OK for
// a result, S_FALSE for "needs more input" or "drained", and a failure code
// otherwise; the object keeps the last FFmpeg error text for messages.
#pragma once

#include "platform/types.h"

namespace rk::codec {

// The data handed in could not be decoded or parsed. A decoder that returns
// this from Send or Receive stays usable: the caller may skip the sample.
inline constexpr HRESULT E_INVALID_DATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// No FFmpeg codec handles the media type, or the type is not one we offer.
inline constexpr HRESULT E_UNSUPPORTED = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
// The container could not be opened or read.
inline constexpr HRESULT E_BAD_FORMAT = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
inline constexpr HRESULT E_FILE_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
inline constexpr HRESULT E_READ_FAULT = HRESULT_FROM_WIN32(ERROR_READ_FAULT);

}  // namespace rk::codec
