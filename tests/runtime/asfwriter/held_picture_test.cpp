// A pin's picture for the chunks: a sample nobody else holds gives up its
// own bytes, any other is copied and left as it was.
#include <gtest/gtest.h>

#include "runtime/asfwriter/held_picture.h"
#include "runtime/dshow/base/media_sample.h"

namespace {

TEST(HoldPictureTest, TheLastHoldersSampleIsTakenOverAndOthersAreCopied) {
    struct Case {
        const char* name;
        bool otherHolder;
        // A value of -1 skips SetActualDataLength, so the sample keeps the length of 4 it was
        // created with.
        long actual;  // -1: the whole buffer
        bool copied;
        std::vector<BYTE> expected;
    };
    const Case cases[] = {
        {"last holder", false, -1, false, {9, 8, 7, 6}},
        {"shared", true, -1, true, {9, 8, 7, 6}},
        {"shorter actual length", false, 2, true, {9, 8}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = {9, 8, 7, 6};
        // Moving a vector keeps its heap block, so this address later tells a buffer taken over
        // from a copied one.
        const BYTE* memory = bytes.data();
        CComPtr<IMediaSample> other;
        CComPtr<IMediaSample> sample = rk::dshow::MediaSample::Create(std::move(bytes), 0, 1, true).p;
        if (c.actual >= 0) sample->SetActualDataLength(c.actual);
        // The second reference has to be taken before the move below empties the pointer.
        if (c.otherHolder) other = sample;
        rk::base::SharedBytes held = rk::asfwriter::HoldPicture(std::move(sample));
        ASSERT_TRUE(held) << c.name;
        EXPECT_EQ(*held, c.expected) << c.name;
        // With length 2 the result is {9, 8} at a new address, although nobody else holds the
        // sample.
        EXPECT_EQ(held->data() != memory, c.copied) << c.name;
        if (other) {
            BYTE* p = nullptr;
            other->GetPointer(&p);
            EXPECT_EQ(p, memory) << c.name << ": the other holder's sample is intact";
            EXPECT_EQ(other->GetActualDataLength(), 4) << c.name;
        }
    }
    // No sample still gives a non-null result, an empty vector that can be dereferenced.
    rk::base::SharedBytes none = rk::asfwriter::HoldPicture(nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
