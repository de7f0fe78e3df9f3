// The runtime's notes: one line each, naming the component and, when
// given, the instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Each input is read by several readers in a run: a note every one of them
// would make reaches the debugger output once, in the same form.
TEST(Log, AOnceNoteIsSaidTheFirstTimeOnly) {
    rk::testsupport::DebugCapture capture;
    const std::string file = Quoted("b.wmv");
    EXPECT_EQ(file, "'b.wmv'");
    LogOnce({"render engine", file}, "binary stream 3 is not carried");
    LogOnce({"render engine", file}, "binary stream 3 is not carried");
    LogOnce({"render engine", Quoted("c.wmv")}, "binary stream 3 is not carried");
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"reelknit render engine: 'b.wmv': binary stream 3 is not carried\n",
                                                       "reelknit render engine: 'c.wmv': binary stream 3 is not carried\n"}));
}

}  // namespace
}  // namespace rk::base
