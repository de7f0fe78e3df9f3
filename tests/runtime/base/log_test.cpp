// The runtime's notes: one line each, naming the component and, when
// given, the instance.
#include <gtest/gtest.h>

#include "runtime/base/log.h"
#include "tests/support/debug_capture.h"

namespace rk::base {
namespace {

TEST(Log, ALineNamesTheComponentAndTheInstance) {
    struct Case {
        LogContext context;
        const char* what;
        const char* line;
    } cases[] = {
        {{"ASF writer"}, "encoding failed", "reelknit ASF writer: encoding failed\n"},
        {{"media format", "'a.wmv'"}, "reading stopped", "reelknit media format: 'a.wmv': reading stopped\n"},
    };
    for (const Case& c : cases) {
        rk::testsupport::DebugCapture capture;
        Log(c.context, c.what);
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0], c.line);
    }
}

}  // namespace
}  // namespace rk::base
