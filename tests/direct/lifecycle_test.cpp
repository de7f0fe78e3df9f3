// The concatenator as a COM object, and the checks of Init before and while
// the inputs are opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "test_support.h"

namespace fake {
namespace {

// Each test starts from a reset world that holds three standard inputs, a, b and c, so a test only
// has to script what differs from them.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWorld();
        AddInput(L"a", StandardInput());
        AddInput(L"b", StandardInput());
        AddInput(L"c", StandardInput());
    }
    // Matches a whole log entry, not a part of one, so the caller must pass the input's tag as
    // well, as in "a:>OPENED".
    static bool Logged(const std::string& entry) {
        auto log = TheWorld().Log();
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
};

TEST_F(Lifecycle, QueryInterfaceAnswersBothInterfacesWithOneCount) {
    CDirectConcatenator c;
    IWMReaderCallback* pPrimary = &c;
    IWMReaderCallbackAdvanced* pSecond = &c;
    // Each pointer converts to IUnknown through its own base, so the loop enters QueryInterface
    // from both sides of the object.
    IUnknown* sources[] = {pPrimary, pSecond};
    for (IUnknown* pSource : sources) {
        void* pv = nullptr;
        EXPECT_EQ(pSource->QueryInterface(IID_IWMReaderCallbackAdvanced, &pv), S_OK);
        EXPECT_EQ(pv, static_cast<void*>(pSecond));
        EXPECT_EQ(pSource->QueryInterface(IID_IWMReaderCallback, &pv), S_OK);
        EXPECT_EQ(pv, static_cast<void*>(pPrimary));
        // COM identity: asking for IUnknown must give the same pointer whichever interface was
        // asked, here the primary one.
        EXPECT_EQ(pSource->QueryInterface(IID_IUnknown, &pv), S_OK);
        EXPECT_EQ(pv, static_cast<void*>(pPrimary));
        // Starts from a non-null pointer, so the null check below proves that the refused query
        // cleared it.
        pv = &c;
        EXPECT_EQ(pSource->QueryInterface(IID_IWMReader, &pv), E_NOINTERFACE);
        EXPECT_EQ(pv, nullptr);
    }
    // 1 (the owner's) + 6 queries.
    EXPECT_EQ(pSecond->AddRef(), 8u);
    // Releases through the other interface than the AddRef above, which works only with one shared
    // count. It runs from 7 down to 1 and stops at the owner's own reference, because the object
    // lives on the stack.
    for (ULONG n = 7; n >= 1; --n) EXPECT_EQ(pPrimary->Release(), n);
}

TEST_F(Lifecycle, CallbacksWithoutWorkAnswerAsSpecified) {
    CDirectConcatenator c;
    INSSBuffer* pBuffer = nullptr;
    EXPECT_EQ(c.AllocateForStream(1, 10, &pBuffer, nullptr), E_NOTIMPL);
    EXPECT_EQ(c.AllocateForOutput(0, 10, &pBuffer, nullptr), E_NOTIMPL);
    EXPECT_EQ(c.OnStreamSelection(0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(c.OnOutputPropsChanged(0, nullptr, nullptr), S_OK);
    // A sample while no input runs has no map: refused, not a crash.
    EXPECT_EQ(c.OnStreamSample(1, 0, 0, 0, nullptr, nullptr), E_UNEXPECTED);
}

TEST_F(Lifecycle, OneInputIsRefusedBeforeAnythingIsCreated) {
    auto e = Join({L"a"});
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(FirstLine(*e), "Assertion : vwsInFiles.size() >= 2");
    EXPECT_EQ(e->m_hr, E_UNEXPECTED);
    EXPECT_EQ(TheWorld().cReadersCreated, 0);
    EXPECT_EQ(TheWorld().cWritersCreated, 0);
}

TEST_F(Lifecycle, MoreInputsThanTheIndexCountsAreRefusedBeforeAnythingIsCreated) {
    // Every name is the existing input a, so the number of names is the only ground for refusal.
    std::vector<std::wstring> names(CDirectConcatenator::MAX_INPUT_FILES + 1, L"a");
    auto e = Join(names);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->m_hr, E_INVALIDARG);
    EXPECT_NE(e->m_sMessage.find("32767"), std::string::npos);
    EXPECT_EQ(TheWorld().cReadersCreated, 0);
}

// One way for a single input to go bad. The script is either removed (bMissing) or replaced by a
// standard one with bProtected and hrOpen set; firstLine and hr are what the exception must then
// carry.
struct OpenCase {
    const char* name;
    int nBad;  // which of a, b, c is bad
    bool bProtected;
    bool bMissing;
    HRESULT hrOpen;
    const char* firstLine;
    HRESULT hr;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OpenCase; failures then print the case name instead of raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public Lifecycle, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailure, StopsAtTheFirstBadInputInOrder) {
    const OpenCase& c = GetParam();
    const std::wstring names[] = {L"a", L"b", L"c"};
    InputScript s = StandardInput();
    s.bProtected = c.bProtected;
    s.hrOpen = c.hrOpen;
    {
        // The lock covers only the change to the inputs and is released at the end of the block,
        // before Join runs.
        std::lock_guard lock(TheWorld().mutex);
        if (c.bMissing) {
            TheWorld().inputs.erase(names[c.nBad]);
        } else {
            TheWorld().inputs[names[c.nBad]] = s;
        }
    }
    auto e = Join({L"a", L"b", L"c"});
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(FirstLine(*e), c.firstLine);
    EXPECT_EQ(e->m_hr, c.hr);
    for (int i = 0; i < 3; ++i) {
        std::string tag(1, static_cast<char>('a' + i));
        // Inputs before the bad one were opened; a protected or missing one never is.
        bool bOpened = i < c.nBad || (i == c.nBad && !c.bProtected && !c.bMissing);
        EXPECT_EQ(Logged(tag + ":>OPENED"), bOpened) << tag;
    }
    // Every created reader is closed by the destructor.
    auto log = TheWorld().Log();
    // The size test comes first because s.size() - 6 is unsigned and would wrap on a shorter
    // entry.
    auto cClosed = std::count_if(log.begin(), log.end(), [](const std::string& s) {
        return s.size() >= 6 && s.compare(s.size() - 6, 6, ":Close") == 0;
    });
    // The count is three even when the first input is the bad one, so it does not depend on how
    // far the opening got.
    EXPECT_EQ(cClosed, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(
        OpenCase{"ProtectedThird", 2, true, false, S_OK, "One or more input files are protected!", E_ACCESSDENIED},
        OpenCase{"ProtectedFirst", 0, true, false, S_OK, "One or more input files are protected!", E_ACCESSDENIED},
        OpenCase{"MissingSecond", 1, false, true, S_OK, "pEditor->Open(wsFileName.c_str())",
                 HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        OpenCase{"OpenReportsFailure", 1, false, false, NS_E_INVALID_DATA, "\"Open file for profile check\"",
                 NS_E_INVALID_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fake
