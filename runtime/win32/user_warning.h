// The runtime's warnings for whoever runs the tool: what a run put in place
// of an input's content (black, silence) or left out of it. Each is one
// line on standard error, "warning: " first, whatever REELKNIT_DEBUG says,
// and the same text goes to the debugger output (but not to its mirror on
// standard error, which would show it twice). Every input is read by
// several readers in a run, so each text is said once per process.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace rk::win32 {

// Says `text` (one line, without the prefix) the first time it is asked to.
void WarnUserOnce(const std::string& text);

// The debugger-output twin: OutputDebugStringA of `text` the first time.
void NoteDebugOnce(const std::string& text);

// Keeps `file` and `reason` as the failure with hr (the last one noted
// wins), for the tool to name when its run fails with that HRESULT
// (RkFailedFileNote).
void NoteFailedFile(const std::string& file, const std::string& reason, HRESULT hr);

// Tests: routes the warning lines (without prefix and newline) to `sink`
// instead of standard error and forgets what was said; an empty sink
// restores standard error. Returns the previous sink.
using WarningSink = std::function<void(const std::string&)>;
WarningSink SetWarningSink(WarningSink sink);

// The line as standard error gets it: on a terminal led by an erase of the
// current line, where a status line may stand (its owner redraws it).
std::string FormatWarning(const std::string& text, bool bTerminal);

}  // namespace rk::win32
