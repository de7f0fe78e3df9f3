/*
 * Gives swresample explicit weights, one row per output channel; the stride is the input count, so
 * samples 1000 and 3000 average to 2000.
 */
#include "runtime/codec/channel_mix.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace rk::codec {

int SetPlainMix(SwrContext* swr, int inChannels, int outChannels) {
    if (inChannels == 1 && outChannels == 2) {
        const double copy[2] = {1.0, 1.0};
        return swr_set_matrix(swr, copy, 1);
    }
    if (inChannels == 2 && outChannels == 1) {
        const double average[2] = {0.5, 0.5};
        return swr_set_matrix(swr, average, 2);
    }
    return 0;
}

}  // namespace rk::codec
