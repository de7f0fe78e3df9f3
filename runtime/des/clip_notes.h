// What the render engine says about one clip's trouble: one debugger-output
// line for each event in a clip, naming the file, the stream and the reason,
// and a warning on standard error where the clip's part lost its content.
#pragma once

#include <string>

#include "runtime/des/decode_ahead.h"
#include "runtime/des/group_source.h"

namespace rk::des {

// `what` goes to the debugger output; `warning`, unless empty, to standard
// error. Both follow "<file>: <stream> ".
void NoteClip(const Clip& c, const DecodeAhead& decoded, const std::string& what, const std::string& warning);

// Samples of the current clip its decoders dropped as damaged, if any.
void NoteRejected(const Clip& c, const DecodeAhead& decoded);

}  // namespace rk::des
