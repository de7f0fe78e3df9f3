/*
 * Checks that processor faults arrive as Exception objects and that the scope classes leave the
 * thread's translator as they found it. The translator is state shared by all code on the thread,
 * so the scope tests first install Sentinel as a known previous value and put the real one back at
 * the end. Current reads that state, and g_nSeTranslatorDepth tells how many nested scopes are
 * open.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/faults.h"

#include "errors/exception.h"
#include "errors/se_translator.h"

namespace {

using rk::testsupport::DivideByZero;
using rk::testsupport::ReadUnmapped;

// The setter returns the old translator, so reading it means replacing it with null and then
// putting it back. No fault may occur between the two calls.
_se_translator_function Current() {
    _se_translator_function f = _set_se_translator(nullptr);
    _set_se_translator(f);
    return f;
}

// These two serve as recognisable addresses to compare with what is installed.
void Sentinel(unsigned int, EXCEPTION_POINTERS*) {}
void OtherSentinel(unsigned int, EXCEPTION_POINTERS*) {}

TEST(SeTranslatorTest, FaultsBecomeExceptionsWithTheirNames) {
    CSeTranslatorScope scope;
    struct Case {
        int (*fn)();
        const char* message;
    };
    for (const Case& c : {Case{DivideByZero, "INT_DIVIDE_BY_ZERO\n"}, Case{ReadUnmapped, "ACCESS_VIOLATION\n"}}) {
        try {
            c.fn();
            ADD_FAILURE() << "no fault";
        } catch (Exception& e) {
            EXPECT_EQ(e.m_sMessage, c.message);
            EXPECT_EQ(e.m_hr, E_UNEXPECTED);
        }
    }
}

TEST(SeTranslatorTest, TranslationTable) {
    struct Case {
        unsigned int code;
        const char* message;
    };
    const Case cases[] = {
        {0x80000001u, "GUARD_PAGE\n"},
        {0x80000003u, "BREAKPOINT\n"},
        {0xC0000005u, "ACCESS_VIOLATION\n"},
        {0xC000001Du, "ILLEGAL_INSTRUCTION\n"},
        {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED\n"},
        {0xC0000094u, "INT_DIVIDE_BY_ZERO\n"},
        {0xC00000FDu, "STACK_OVERFLOW\n"},
        {0xC0000017u, "Unknown OS Exception\n"},
        {0u, "Unknown OS Exception\n"},
    };
    for (const Case& c : cases) {
        try {
            // A null pointer is enough because the text is chosen from the code alone. Codes
            // without an entry share one fallback text.
            TranslateOsException(c.code, nullptr);
        } catch (Exception& e) {
            EXPECT_EQ(e.m_sMessage, c.message) << std::hex << c.code;
            EXPECT_EQ(e.m_hr, E_UNEXPECTED);
        }
    }
}

TEST(SeTranslatorTest, ScopeRestoresThePreviousTranslator) {
    _se_translator_function before = _set_se_translator(Sentinel);
    {
        CSeTranslatorScope scope;
        EXPECT_EQ(Current(), &TranslateOsException);
    }
    EXPECT_EQ(Current(), &Sentinel);
    _set_se_translator(before);
}

TEST(SeTranslatorTest, OnlyTheOutermostNestedScopeInstallsAndRestores) {
    _se_translator_function before = _set_se_translator(Sentinel);
    // The nested scope acts on the depth, so a count left above 0 would make outer behave like an
    // inner scope.
    ASSERT_EQ(g_nSeTranslatorDepth, 0);
    try {
        CNestedSeTranslatorScope outer;
        EXPECT_EQ(g_nSeTranslatorDepth, 1);
        EXPECT_EQ(Current(), &TranslateOsException);
        {
            // An inner scope neither installs nor restores: what the thread
            // has when it ends stays.
            CNestedSeTranslatorScope inner;
            EXPECT_EQ(g_nSeTranslatorDepth, 2);
            _set_se_translator(OtherSentinel);
        }
        EXPECT_EQ(g_nSeTranslatorDepth, 1);
        EXPECT_EQ(Current(), &OtherSentinel);
        // The inner scope left OtherSentinel in place. It throws nothing, so the translator has to
        // be back before the division below.
        _set_se_translator(TranslateOsException);
        // Raises the depth to 2 again, so the exception has to close two scopes on its way out and
        // the last one restores Sentinel.
        CNestedSeTranslatorScope again;
        DivideByZero();  // unwinds through both scopes
    } catch (Exception& e) {
        EXPECT_EQ(e.m_sMessage, "INT_DIVIDE_BY_ZERO\n");
    }
    EXPECT_EQ(g_nSeTranslatorDepth, 0);
    EXPECT_EQ(Current(), &Sentinel);
    _set_se_translator(before);
}

}  // namespace
