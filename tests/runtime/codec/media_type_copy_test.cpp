/*
 * Copies an audio type, a picture type and an empty type into a platform record filled with junk,
 * then builds a MediaType back from each record and expects it to equal the source.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com.h"
#include "runtime/codec/media_type.h"

namespace rk::codec {
namespace {

TEST(MediaTypeCopy, RecordGetsItsOwnTaskAllocatedBlock) {
    const MediaType types[] = {PcmType(22050, 1), RgbType(8, 6, 32, 400000), MediaType()};
    for (const MediaType& src : types) {
        AM_MEDIA_TYPE am;
        std::memset(&am, 0xCD, sizeof am);  // whatever was there is overwritten, not freed
        ASSERT_EQ(src.CopyTo(am), S_OK);
        EXPECT_EQ(am.pUnk, nullptr);
        EXPECT_EQ(am.cbFormat, src.format.size());
        if (src.format.empty()) {
            EXPECT_EQ(am.pbFormat, nullptr);
        } else {
            ASSERT_NE(am.pbFormat, nullptr);
            EXPECT_EQ(std::memcmp(am.pbFormat, src.format.data(), src.format.size()), 0);
        }
        EXPECT_EQ(MediaType(am), src);
        // The record owns its block, so the caller frees it; CoTaskMemFree accepts the null of the
        // empty type.
        CoTaskMemFree(am.pbFormat);
    }
}

}  // namespace
}  // namespace rk::codec
