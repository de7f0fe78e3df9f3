// Internal (includes FFmpeg): mono/stereo conversions at full level.
// swresample's default matrix lowers a centre channel spread to two
// speakers by 3 dB; for plain mono <-> stereo we want the level kept.
#pragma once

struct SwrContext;

namespace rk::codec {

// Sets the matrix for 1 -> 2 (copy) and 2 -> 1 (average) on an allocated,
// not yet initialised context; leaves other cases to swresample. Returns an
// FFmpeg error code (0 on success).
int SetPlainMix(SwrContext* swr, int inChannels, int outChannels);

}  // namespace rk::codec
