// COwnedMediaType: defaults, deep copies with their own format block and
// pUnk reference, self-assignment, release.
#include <gtest/gtest.h>

#include <cstring>

#include "recompress/recompressor.h"
#include "runtime/com/object.h"

namespace {

// Checks who owns the format block and the pUnk reference of a COwnedMediaType by comparing block
// pointers and counting references on a live object. Each counting test takes the object's count
// as a base before WithFormat builds a value, then expects one more for each living
// COwnedMediaType that carries the pointer.
class Counted : public rk::com::Object<Counted, IPersist> {
public:
    HRESULT GetClassID(CLSID* p) override {
        *p = GUID_NULL;
        return S_OK;
    }
    // Release returns the references that remain, so the pair reads the count and leaves it
    // unchanged: 1 goes to 2 and back, and 1 is returned.
    ULONG Count() {
        AddRef();
        return Release();
    }
};

// A type whose format block comes from the task allocator, as the platform
// fills them.
COwnedMediaType WithFormat(const char* bytes, IUnknown* pUnk) {
    COwnedMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    // The terminating zero is counted, so "wave" takes 5 bytes and a copied block can be compared
    // as a string.
    mt.cbFormat = static_cast<ULONG>(std::strlen(bytes) + 1);
    mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt.cbFormat));
    std::memcpy(mt.pbFormat, bytes, mt.cbFormat);
    mt.pUnk = pUnk;
    // The value needs a reference of its own, since its destructor gives one back.
    if (pUnk) pUnk->AddRef();
    return mt;
}

TEST(OwnedMediaTypeTest, DefaultIsZeroButFixedSizeSamplesOfOneByte) {
    COwnedMediaType mt;
    AM_MEDIA_TYPE expected{};
    expected.bFixedSizeSamples = TRUE;
    expected.lSampleSize = 1;
    // A bytewise comparison of the whole base structure, so a stray value in any field shows.
    EXPECT_EQ(std::memcmp(static_cast<AM_MEDIA_TYPE*>(&mt), &expected, sizeof expected), 0);
}

TEST(OwnedMediaTypeTest, CopiesOwnTheirFormatBlockAndHoldTheirReference) {
    auto obj = Counted::Make();
    const ULONG base = obj->Count();
    // Kept on the heap so that it can be destroyed while its copies live.
    auto source = std::make_unique<COwnedMediaType>(WithFormat("wave", obj->Identity()));
    COwnedMediaType copy(*source);
    COwnedMediaType assigned;
    assigned = *source;
    // One reference each for source, copy and assigned.
    EXPECT_EQ(obj->Count(), base + 3);
    EXPECT_NE(copy.pbFormat, source->pbFormat);
    EXPECT_NE(assigned.pbFormat, source->pbFormat);
    source.reset();  // the copies survive their source
    EXPECT_EQ(obj->Count(), base + 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.pbFormat), "wave");
    EXPECT_STREQ(reinterpret_cast<const char*>(assigned.pbFormat), "wave");
    EXPECT_EQ(copy.majortype, MEDIATYPE_Audio);
}

TEST(OwnedMediaTypeTest, AssignmentToItselfChangesNothingAndReplacementReleasesTheOld) {
    auto obj = Counted::Make();
    const ULONG base = obj->Count();
    COwnedMediaType mt = WithFormat("video", obj->Identity());
    BYTE* block = mt.pbFormat;
    COwnedMediaType& self = mt;
    // Freeing the old block before copying would destroy the very data to be copied; the same
    // pointer and count show that nothing was released or cloned.
    mt = self;
    EXPECT_EQ(mt.pbFormat, block);
    EXPECT_EQ(obj->Count(), base + 1);
    mt = COwnedMediaType();
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(obj->Count(), base);
}

TEST(OwnedMediaTypeTest, ReleaseEmptiesFormatAndReference) {
    auto obj = Counted::Make();
    const ULONG base = obj->Count();
    COwnedMediaType mt = WithFormat("x", obj->Identity());
    mt.Release();
    // Cleared members keep a second Release and the destructor from freeing the block or dropping
    // the reference again.
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(obj->Count(), base);
    mt.Release();  // twice is harmless
}

}  // namespace
