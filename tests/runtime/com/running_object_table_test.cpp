/*
 * Follows objects through the running object table: registered under an item moniker, found again
 * by an equal one, and gone once their cookie is revoked. The helpers make monikers and read
 * names, so that the tests can compare the table's own listing with what its COM methods answer.
 * The live count of the test object shows who still holds a reference.
 */
#include <gtest/gtest.h>

#include "platform/objidl.h"
#include "runtime/com/running_object_table.h"
#include "test_thing.h"

namespace {

CComPtr<IMoniker> Moniker(const wchar_t* item) {
    CComPtr<IMoniker> pmk;
    EXPECT_EQ(CreateItemMoniker(L"!", item, &pmk), S_OK);
    return pmk;
}

// The name comes back in task memory owned by the caller, so it is copied before being freed.
std::wstring DisplayName(IMoniker* pmk) {
    LPOLESTR psz = nullptr;
    EXPECT_EQ(pmk->GetDisplayName(nullptr, nullptr, &psz), S_OK);
    std::wstring s = psz;
    CoTaskMemFree(psz);
    return s;
}

bool Listed(const std::wstring& name) {
    for (const std::wstring& s : rk::com::ListRunningObjects())
        if (s == name) return true;
    return false;
}

TEST(RunningObjectTableTest, RegisterLookUpRevoke) {
    CComPtr<IRunningObjectTable> pTable;
    ASSERT_EQ(GetRunningObjectTable(0, &pTable), S_OK);
    CComPtr<IMoniker> pmk = Moniker(L"FilterGraph 0000abcd pid 00000001");
    EXPECT_EQ(DisplayName(pmk), L"!FilterGraph 0000abcd pid 00000001");
    EXPECT_EQ(pTable->IsRunning(pmk), S_FALSE);

    DWORD dwCookie = 0;
    {
        // The local reference ends with this block, so the table's strong registration alone must
        // keep the object alive afterwards.
        auto pThing = CTestThing::Make();
        ASSERT_EQ(pTable->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pThing->Identity(), pmk, &dwCookie), S_OK);
    }
    EXPECT_NE(dwCookie, 0u);
    EXPECT_EQ(CTestThing::s_nLive.load(), 1);  // the table keeps the object alive
    EXPECT_TRUE(Listed(L"!FilterGraph 0000abcd pid 00000001"));

    // A second moniker with the same name finds the same object.
    CComPtr<IMoniker> pSame = Moniker(L"FilterGraph 0000abcd pid 00000001");
    EXPECT_EQ(pmk->IsEqual(pSame), S_OK);
    EXPECT_EQ(pTable->IsRunning(pSame), S_OK);
    CComPtr<IUnknown> pFound;
    ASSERT_EQ(pTable->GetObject(pSame, &pFound), S_OK);
    CComQIPtr<ITestThing> pThing(pFound);
    ASSERT_TRUE(pThing);
    EXPECT_EQ(pThing->Value(), 42);
    // Both references have to go before Revoke, or the count below would stay at 1.
    pThing.Release();
    pFound.Release();

    EXPECT_EQ(pTable->Revoke(dwCookie), S_OK);
    EXPECT_EQ(CTestThing::s_nLive.load(), 0);
    EXPECT_FALSE(Listed(L"!FilterGraph 0000abcd pid 00000001"));
    EXPECT_EQ(pTable->IsRunning(pmk), S_FALSE);
    EXPECT_EQ(pTable->GetObject(pmk, &pFound), MK_E_UNAVAILABLE);
    // A cookie works once; revoking it again is an invalid argument.
    EXPECT_EQ(pTable->Revoke(dwCookie), E_INVALIDARG);
}

TEST(RunningObjectTableTest, CookiesAreDistinctForEqualNames) {
    CComPtr<IRunningObjectTable> pTable;
    ASSERT_EQ(GetRunningObjectTable(0, &pTable), S_OK);
    auto pThing = CTestThing::Make();
    CComPtr<IMoniker> pmk = Moniker(L"twice");
    DWORD a = 0, b = 0;
    EXPECT_EQ(pTable->Register(0, pThing->Identity(), pmk, &a), S_OK);
    // A success code other than S_OK is accepted here, as COM has one for a moniker that is
    // already registered.
    EXPECT_TRUE(SUCCEEDED(pTable->Register(0, pThing->Identity(), pmk, &b)));
    EXPECT_NE(a, b);
    EXPECT_EQ(pTable->Revoke(a), S_OK);
    // Revoking the first cookie removes its own entry only, so the name stays listed until the
    // second is revoked.
    EXPECT_TRUE(Listed(L"!twice"));
    EXPECT_EQ(pTable->Revoke(b), S_OK);
    EXPECT_FALSE(Listed(L"!twice"));
}

}  // namespace
