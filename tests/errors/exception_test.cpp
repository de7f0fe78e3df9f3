/*
 * Checks the text and code an Exception carries, and when the checking macros throw. A test builds
 * an Exception directly, or runs a macro inside MessageOf, which turns the thrown object into its
 * message, so one string comparison covers both the throw and the text. DebugCapture replaces the
 * debug output sink while it lives, which lets a test count what construction writes.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/exception.h"
#include "platform/objidl.h"
#include "runtime/win32/debug_output.h"

namespace {

// Collects what reaches the debugger output while it lives.
class DebugCapture {
public:
    // The member lines is declared before m_previous, so the vector already exists when this
    // initialiser installs the sink. The sink holds this, so the object must stay at one address
    // until the destructor puts the old sink back.
    DebugCapture() : m_previous(rk::win32::SetDebugOutputSink([this](const std::string& s) { lines.push_back(s); })) {}
    ~DebugCapture() { rk::win32::SetDebugOutputSink(m_previous); }
    std::vector<std::string> lines;

private:
    rk::win32::DebugOutputSink m_previous;
};

TEST(ExceptionTest, TextComposition) {
    struct Case {
        HRESULT hr;
        const char* text;
        std::string message;
        // The code the object is expected to store. It differs from hr for 0, which is kept as
        // E_UNEXPECTED and adds no HRESULT or Name line to the text.
        HRESULT m_hr;
    };
    const Case cases[] = {
        {E_FAIL, "m_pWriter->BeginWriting()",
         "m_pWriter->BeginWriting()\nHRESULT: 0x80004005 (2147500037)\nName: E_FAIL\n", E_FAIL},
        {E_UNEXPECTED, "Assertion : m_hAsyncEvent",
         "Assertion : m_hAsyncEvent\nHRESULT: 0x8000ffff (2147549183)\nName: E_UNEXPECTED\n", E_UNEXPECTED},
        {0, "GUARD_PAGE", "GUARD_PAGE\n", E_UNEXPECTED},
        {RK_HR(0x8badf00du), "odd", "odd\nHRESULT: 0x8badf00d (2343432205)\nName: Unknown\n", RK_HR(0x8badf00du)},
        {S_FALSE, "x", "x\nHRESULT: 0x00000001 (1)\nName: S_FALSE\n", S_FALSE},
        {E_OUTOFMEMORY, "y", "y\nHRESULT: 0x8007000e (2147942414)\nName: E_OUTOFMEMORY & ERROR_OUTOFMEMORY\n",
         E_OUTOFMEMORY},
        {E_FAIL, "100%", "100%\nHRESULT: 0x80004005 (2147500037)\nName: E_FAIL\n", E_FAIL},
    };
    for (const Case& c : cases) {
        DebugCapture capture;
        // The text is passed as an argument, not as the format, so the percent sign in "100%" has
        // to come out unchanged.
        Exception e(c.hr, "%s", c.text);
        EXPECT_EQ(e.m_sMessage, c.message);
        EXPECT_EQ(e.m_hr, c.m_hr);
        EXPECT_EQ(capture.lines, std::vector<std::string>{c.message});
    }
}

TEST(ExceptionTest, FormatsArgumentsAndCutsAt1023) {
    Exception named(0, "Unable to create filter '%s' (%d)", "ASF Writer", 3);
    EXPECT_EQ(named.m_sMessage, "Unable to create filter 'ASF Writer' (3)\n");

    // The limit applies to the formatted text alone: 2000 characters shrink to 1023, and the
    // HRESULT and Name lines still follow in full.
    std::string sLong(2000, 'a');
    Exception cut(E_FAIL, "%s", sLong.c_str());
    EXPECT_EQ(cut.m_sMessage, std::string(1023, 'a') + "\nHRESULT: 0x80004005 (2147500037)\nName: E_FAIL\n");
}

TEST(ExceptionTest, CopiesAndPrintingRepeatTheText) {
    DebugCapture capture;
    Exception e(E_FAIL, "%s", "call()");
    Exception copy = e;
    EXPECT_EQ(capture.lines.size(), 1u);  // the copy writes nothing
    EXPECT_EQ(copy.m_sMessage, e.m_sMessage);
    EXPECT_EQ(copy.m_hr, e.m_hr);
    std::ostringstream os;
    os << e << copy << e;
    EXPECT_EQ(os.str(), e.m_sMessage + e.m_sMessage + e.m_sMessage);
}

HRESULT Returns(HRESULT hr) {
    return hr;
}

template <class F>
std::string MessageOf(F f) {
    try {
        f();
    } catch (Exception& e) {
        return e.m_sMessage;
    }
    return "(nothing thrown)";
}

TEST(CheckedFormsTest, FailuresCarryTheSourceText) {
    const std::string sFail = "\nHRESULT: 0x80004005 (2147500037)\nName: E_FAIL\n";
    const std::string sUnexpected = "\nHRESULT: 0x8000ffff (2147549183)\nName: E_UNEXPECTED\n";
    EXPECT_EQ(MessageOf([] { CHECK_HR(Returns(E_FAIL)); }), "Returns(E_FAIL)" + sFail);
    EXPECT_EQ(MessageOf([] {
                  HRESULT hrAsync = E_FAIL;
                  // The expected text keeps the quotes because the macro reports the source text
                  // of its argument, not the string's value.
                  CHECK_STATUS(hrAsync, "Start reader");
              }),
              "\"Start reader\"" + sFail);
    EXPECT_EQ(MessageOf([] {
                  std::vector<int> vwsInFiles(1);
                  ASSERT_EX(vwsInFiles.size() >= 2);
              }),
              "Assertion : vwsInFiles.size() >= 2" + sUnexpected);
    EXPECT_EQ(MessageOf([] {
                  CComPtr<IMoniker> pMoniker;
                  CreateItemMoniker(L"!", L"x", &pMoniker);
                  // The moniker is a valid object without this interface, so the query itself
                  // fails and the assertion reports it.
                  QI_ASSERT(IRunningObjectTable, pTable, pMoniker);
              }),
              "Assertion : \"IRunningObjectTable\" \"pTable\" \"pMoniker\" == 0" + sUnexpected);
}

TEST(CheckedFormsTest, NonNegativeCodesAndTrueConditionsPass) {
    // The last value is the largest non-negative HRESULT. Success depends on the sign bit, not on
    // being S_OK.
    for (HRESULT hr : {S_OK, S_FALSE, RK_HR(0x0004022Du), RK_HR(0x7fffffffu)}) {
        EXPECT_NO_THROW(CHECK_HR(Returns(hr))) << hr;
        EXPECT_NO_THROW(CHECK_STATUS(hr, "Stop reader")) << hr;
    }
    EXPECT_NO_THROW(ASSERT_EX(1 + 1 == 2));
    CComPtr<IMoniker> pMoniker;
    CreateItemMoniker(L"!", L"x", &pMoniker);
    // The macro declares pUnknown in the surrounding scope, which is why the next line can use it.
    QI_ASSERT(IUnknown, pUnknown, pMoniker);
    EXPECT_TRUE(pUnknown);
}

TEST(CheckedFormsTest, CallIsEvaluatedOnce) {
    int nCalls = 0;
    // Counts each evaluation and yields S_OK, so a macro that repeated its argument would push the
    // count past 2.
    auto call = [&] { return ++nCalls, S_OK; };
    CHECK_HR(call());
    CHECK_STATUS(call(), "Open file for profile check");
    EXPECT_EQ(nCalls, 2);
}

}  // namespace
