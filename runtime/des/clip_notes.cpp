/*
 * Words one clip's trouble: NoteRejected turns the decoders' count of dropped samples into text,
 * and NoteClip puts the file and stream before it, logs it and, given a warning, also tells the
 * user.
 */
#include "runtime/des/clip_notes.h"

#include "runtime/base/log.h"
#include "runtime/win32/user_warning.h"

namespace rk::des {

void NoteClip(const Clip& c, const DecodeAhead& decoded, const std::string& what, const std::string& warning) {
    const std::string stream = decoded.StreamName().empty() ? "its stream" : decoded.StreamName();
    base::LogOnce({"render engine", base::Quoted(c.path)}, stream + ": " + what);
    if (!warning.empty()) win32::WarnUserOnce(c.path + ": " + stream + " " + warning);
}

void NoteRejected(const Clip& c, const DecodeAhead& decoded) {
    std::string why;
    const size_t n = decoded.Rejected(why);
    if (n == 0) return;
    // The empty warning keeps dropped samples out of standard error.
    NoteClip(c, decoded,
             std::to_string(n) + (n == 1 ? " sample was" : " samples were") + " dropped as damaged" +
                 (why.empty() ? "" : " (" + why + ")") + "; the clip shows what was decoded",
             "");
}

}  // namespace rk::des
