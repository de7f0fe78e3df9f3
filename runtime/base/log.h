// The runtime's notes to the debugger output: a failure's details (which
// file, what was wrong) that the caller sees only as an HRESULT. Each line
// names the component and, when given, the instance (a file, a stream).
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace rk::base {

struct LogContext {
    std::string_view component = {};  // "ASF writer", "media format"...
    std::string_view instance = {};   // may be empty
};

// One line: "reelknit <component>: [<instance>: ]<what>".
void Log(const LogContext& context, std::string_view what);

// The same line, said once per process: for what every reader of an input
// would note again (each input is read by several in a run).
void LogOnce(const LogContext& context, std::string_view what);

// The file a failure with hr came from, and why (one line, no file name
// in it): when the run ends with that HRESULT, the tool names them on
// standard error, "warning: <file>: <reason>". The last one noted is kept.
void NoteFailedFile(std::string_view file, std::string_view reason, HRESULT hr);

// A file name as an instance: in single quotes, as the notes name files.
std::string Quoted(std::string_view name);

}  // namespace rk::base
