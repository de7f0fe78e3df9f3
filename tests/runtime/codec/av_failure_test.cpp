// How FFmpeg's error numbers map to HRESULTs, by the call that failed: a
// failed allocation is E_OUTOFMEMORY whatever number comes up with it.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <string>

#include "runtime/codec/av_util.h"
#include "runtime/codec/status.h"

namespace {

using rk::codec::AvCall;

TEST(AvFailureTest, TheCallDecidesWhatAGenericNumberMeans) {
    struct Case {
        AvCall call;
        int err;
        HRESULT expected;
    } cases[] = {
        // An encoder's failed picture allocation comes up as -1.
        {AvCall::Codec, -1, E_OUTOFMEMORY},
        {AvCall::Codec, AVERROR(ENOMEM), E_OUTOFMEMORY},
        {AvCall::Codec, AVERROR(EACCES), E_OUTOFMEMORY},
        {AvCall::Codec, AVERROR(EINVAL), E_INVALIDARG},
        {AvCall::Codec, AVERROR_ENCODER_NOT_FOUND, rk::codec::E_UNSUPPORTED},
        // A decoder's -1 is data it cannot read; its allocations fail with ENOMEM.
        {AvCall::Decoding, -1, rk::codec::E_INVALID_DATA},
        {AvCall::Decoding, AVERROR(ENOMEM), E_OUTOFMEMORY},
        {AvCall::Decoding, AVERROR_INVALIDDATA, rk::codec::E_INVALID_DATA},
        // Files: permissions are what they say.
        {AvCall::File, AVERROR(EACCES), E_ACCESSDENIED},
        {AvCall::File, AVERROR(EPERM), E_ACCESSDENIED},
        {AvCall::File, AVERROR(ENOENT), rk::codec::E_FILE_NOT_FOUND},
        {AvCall::File, AVERROR(ENOMEM), E_OUTOFMEMORY},
        // A call that only allocates.
        {AvCall::Allocation, AVERROR(EINVAL), E_OUTOFMEMORY},
        {AvCall::Allocation, -1, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + ", " + std::to_string(c.err));
        std::string error;
        EXPECT_EQ(rk::codec::AvFailure(c.err, "Doing it", error, c.call), c.expected);
        EXPECT_EQ(error.rfind("Doing it: ", 0), 0u) << error;
    }
}

}  // namespace
