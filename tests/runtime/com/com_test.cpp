/*
 * Checks the runtime's COM basics: initialization per thread, creation of objects by CLSID, and
 * the ownership and layout rules of BSTRs and task memory. Creation is tried first with a small
 * test class that is registered, used and unregistered again, with its count of live objects
 * showing whether every reference was given back. A second pass then creates each listed runtime
 * class without registering anything itself.
 */
#include <cwchar>
#include <thread>

#include <gtest/gtest.h>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "platform/qedit.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/clsids.h"
#include "test_thing.h"

namespace {

constexpr CLSID CLSID_TestThing = RK_GUID(0xFF11);
constexpr CLSID CLSID_Missing = RK_GUID(0xFF12);

TEST(CoInitializeTest, FirstCallPerThreadIsOkLaterOnesFalse) {
    // A fresh thread starts with no initialization of its own, whatever the test runner's thread
    // has done before.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // The call that answered S_FALSE counts too, so it takes two of these to get back to zero;
        // only then does the next CoInitialize answer S_OK again.
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
    }).join();
}

TEST(CoCreateInstanceTest, AnswersByRegistration) {
    ASSERT_TRUE(rk::com::RegisterClass(CLSID_TestThing, rk::com::FactoryFor<CTestThing>()));
    EXPECT_FALSE(rk::com::RegisterClass(CLSID_TestThing, rk::com::FactoryFor<CTestThing>()));  // replaced

    struct Case {
        const char* what;
        CLSID clsid;
        bool bOuter;
        IID iid;
        HRESULT hr;
    };
    const Case cases[] = {
        {"registered class", CLSID_TestThing, false, IID_ITestThing, S_OK},
        {"unknown class", CLSID_Missing, false, IID_ITestThing, REGDB_E_CLASSNOTREG},
        {"aggregation", CLSID_TestThing, true, IID_ITestThing, CLASS_E_NOAGGREGATION},
        {"unsupported interface", CLSID_TestThing, false, IID_IClassFactory, E_NOINTERFACE},
    };
    // Serves as the outer object of the aggregation case, so it has to outlive the loop.
    CComPtr<ITestThing> pOuter;
    ASSERT_EQ(pOuter.CoCreateInstance(CLSID_TestThing), S_OK);
    for (const Case& c : cases) {
        // Starts as a non-null dummy, so that the failing cases prove the call itself sets the
        // pointer to null.
        void* pv = reinterpret_cast<void*>(1);
        HRESULT hr = CoCreateInstance(c.clsid, c.bOuter ? pOuter.p : nullptr, CLSCTX_ALL, c.iid, &pv);
        EXPECT_EQ(hr, c.hr) << c.what;
        if (SUCCEEDED(hr)) {
            ASSERT_NE(pv, nullptr) << c.what;
            // The cast from void* is valid because the one case that succeeds asked for
            // IID_ITestThing; the reference that came with it is released by hand.
            auto* p = static_cast<ITestThing*>(pv);
            EXPECT_EQ(p->Value(), 42);
            p->Release();
        } else {
            EXPECT_EQ(pv, nullptr) << c.what;
        }
    }
    // The outer object must go before the count is read. Zero then also shows that the case with
    // the unsupported interface left no half-delivered object behind.
    pOuter.Release();
    EXPECT_EQ(CTestThing::s_nLive.load(), 0);

    // Takes the test class out of the process-wide registrations; the same CLSID must then fail as
    // an unknown one does.
    rk::com::UnregisterClass(CLSID_TestThing);
    CComPtr<ITestThing> p;
    EXPECT_EQ(p.CoCreateInstance(CLSID_TestThing), REGDB_E_CLASSNOTREG);
}

// Every class of the runtime's class table is made with plain linking.
TEST(CoCreateInstanceTest, MakesEveryClassOfTheTable) {
    struct Case {
        const char* what;
        CLSID clsid;
    };
    const Case cases[] = {
        {"filter graph", CLSID_FilterGraph},
        {"ASF reader filter", CLSID_WMAsfReader},
        {"file source filter", rk::dshow::CLSID_RkFileSource},
        {"decoder filter", rk::dshow::CLSID_RkDecoder},
        {"colour converter", rk::dshow::CLSID_RkColorConverter},
        {"audio converter", rk::dshow::CLSID_RkAudioConverter},
        {"audio renderer", CLSID_DSoundRender},
        {"video renderer", CLSID_VideoRenderer},
        {"timeline", CLSID_AMTimeline},
        {"media detector", CLSID_MediaDet},
        {"render engine", CLSID_RenderEngine},
        {"ASF writer filter", CLSID_WMAsfWriter},
    };
    for (const Case& c : cases) {
        // IUnknown is the one interface all COM classes share, so a single loop fits them all;
        // each object is released at the end of its round.
        CComPtr<IUnknown> p;
        EXPECT_EQ(p.CoCreateInstance(c.clsid), S_OK) << c.what;
        EXPECT_NE(p.p, nullptr) << c.what;
    }
}

TEST(BstrTest, LengthPrefixAndTerminator) {
    struct Case {
        const wchar_t* pch;
        UINT cch;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"abc", 3, L"abc"},
        {L"a\0b", 3, std::wstring(L"a\0b", 3)},  // embedded null kept
        {nullptr, 4, std::wstring(4, L'\0')},    // no source: zero-filled
        {L"", 0, L""},
    };
    for (const Case& c : cases) {
        // The count decides the length, not a terminator in the source: "a\0b" with 3 keeps all
        // three characters.
        BSTR b = SysAllocStringLen(c.pch, c.cch);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), c.cch);
        // The byte length leaves out the terminator: 3 characters give 3 * sizeof(OLECHAR),
        // although b[3] exists and is null.
        EXPECT_EQ(SysStringByteLen(b), c.cch * sizeof(OLECHAR));
        EXPECT_EQ(std::wstring(b, c.cch), c.expected);
        EXPECT_EQ(b[c.cch], L'\0');
        SysFreeString(b);
    }
    // Null stands for an empty BSTR: it is handed through by allocation, has length 0 and may be
    // freed.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    CComBSTR name(L"clip.wmv");
    CComBSTR copy(name);
    // The copy needs a buffer of its own, since both destructors free their string.
    EXPECT_NE(copy.m_str, name.m_str);
    EXPECT_STREQ(copy, L"clip.wmv");
    EXPECT_EQ(copy.Length(), 8u);
}

TEST(TaskMemoryTest, ZeroBytesAndGrowth) {
    // A request for zero bytes still gives a pointer that has to be freed; null would mean
    // failure.
    void* p = CoTaskMemAlloc(0);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
    auto* q = static_cast<char*>(CoTaskMemAlloc(4));
    // Four bytes hold the three letters and the terminator, which EXPECT_STREQ relies on after the
    // block has grown and perhaps moved.
    std::memcpy(q, "abc", 4);
    q = static_cast<char*>(CoTaskMemRealloc(q, 4096));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "abc");
    CoTaskMemFree(q);
    CoTaskMemFree(nullptr);
}

}  // namespace
