// The video group's producer: each clip's pictures at their own times,
// moved onto the timeline (no fixed frame rate: the sink puts them on its
// own). A picture lasts until the next one starts, across joins too: a
// clip's last picture lasts to the clip's stop (so a still or single-frame
// clip holds its picture), and on to the next clip's first picture when that
// clip follows without a gap, as a player of the joined file would keep it
// on screen. Only where nothing came before does a clip's first picture
// stand for the time before it. Where no clip covers the timeline, one black
// picture covers the gap.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "runtime/codec/status.h"
#include "runtime/des/clip_notes.h"
#include "runtime/des/decode_ahead.h"
#include "runtime/des/group_source.h"

namespace rk::des {

namespace {

// Pictures that stop this much before their clip does are worth a note.
constexpr REFERENCE_TIME kEarlyEnd = UNITS / 2;

std::vector<BYTE> BlackPicture(const codec::MediaType& type) {
    auto vih = type.VideoInfo();
    if (!vih) return {};
    const LONG w = vih->bmiHeader.biWidth;
    const LONG h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    const DWORD size = codec::ImageSize(type.subtype, w, h);
    if (type.subtype == MEDIASUBTYPE_I420 || type.subtype == MEDIASUBTYPE_YV12) {
        std::vector<BYTE> picture(size, 128);
        std::fill(picture.begin(), picture.begin() + static_cast<size_t>(w) * h, BYTE{16});
        return picture;
    }
    return std::vector<BYTE>(size, 0);
}

// Hands pictures downstream in timeline order, each from the end of the one
// before; remembers whether streaming must stop.
class PictureRun {
public:
    PictureRun(const GroupPlan& plan, rk::base::BufferPool& pictures, std::stop_token st, DeliverFn deliver,
               void* context)
        : m_black(BlackPicture(plan.type)), m_pictures(pictures), m_st(st), m_deliver(deliver), m_context(context) {}

    bool Usable() const { return !m_black.empty(); }
    size_t PictureSize() const { return m_black.size(); }
    REFERENCE_TIME Cursor() const { return m_cursor; }
    bool Stopped() const { return m_stopped || m_st.stop_requested(); }

    // Shows `picture` from the cursor until `stop` (nothing when stop is not
    // beyond the cursor).
    void Show(std::vector<BYTE>&& picture, REFERENCE_TIME stop) {
        EndKept(m_keptStop);
        Deliver(std::move(picture), stop);
    }
    void Black(REFERENCE_TIME stop) {
        EndKept(m_keptStop);
        if (stop <= m_cursor) return;
        std::vector<BYTE> black = m_pictures.Take();
        black.assign(m_black.begin(), m_black.end());
        Deliver(std::move(black), stop);
    }
    // A clip's last picture waits to see whether the next clip starts right
    // at `stop`; then it lasts until that clip's first picture.
    void Keep(std::vector<BYTE>&& picture, REFERENCE_TIME stop) {
        EndKept(m_keptStop);
        m_kept = std::move(picture);
        m_keptStop = stop;
        m_bKept = true;
    }
    // Whether a kept picture ends right where a clip starting at `start` begins.
    bool KeptUpTo(REFERENCE_TIME start) const { return m_bKept && m_keptStop == start; }
    // Shows the kept picture, if any, until `stop` (at least to its own stop).
    void EndKept(REFERENCE_TIME stop) {
        if (!m_bKept) return;
        m_bKept = false;
        Deliver(std::move(m_kept), std::max(stop, m_keptStop));
    }

private:
    void Deliver(std::vector<BYTE>&& picture, REFERENCE_TIME stop) {
        if (Stopped() || stop <= m_cursor) return;
        picture.resize(m_black.size());
        if (m_deliver(m_context, std::move(picture), m_cursor, stop) != base::Flow::Ok) m_stopped = true;
        m_cursor = stop;
    }

    std::vector<BYTE> m_black;
    rk::base::BufferPool& m_pictures;
    std::stop_token m_st;
    DeliverFn m_deliver;
    void* m_context;
    REFERENCE_TIME m_cursor = 0;
    bool m_stopped = false;
    std::vector<BYTE> m_kept;
    REFERENCE_TIME m_keptStop = 0;
    bool m_bKept = false;
};

std::string Seconds(REFERENCE_TIME t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(t) / UNITS);
    return text;
}

// One clip's trouble stays in its own part: a clip that cannot be decoded
// is black for its length, one whose decoder fails shows what it decoded
// and holds its last picture; the clips after it play as ever. Each such
// event is said once in the debugger output, and a part that lost its
// pictures is named on standard error. A file that cannot be read at all
// (gone, replaced, not a media file) fails the group, as an input that
// changed under the run and a machine out of memory must.
HRESULT PlaceClip(const Clip& c, DecodeAhead& decoded, PictureRun& run, std::string& error) {
    const bool bFollows = run.KeptUpTo(c.start);
    if (!bFollows) run.Black(c.start);
    Failure failure;
    base::Flow flow = decoded.OpenNext(failure);
    if (flow == base::Flow::Stopped || flow == base::Flow::End) return S_OK;
    if (flow == base::Flow::Failed &&
        (decoded.StreamName().empty() || FileChanged(failure.hr) || OutOfResources(failure.hr))) {
        error = c.path + ": " + failure.error;
        return failure.hr;
    }
    if (flow == base::Flow::Failed) {
        NoteClip(c, decoded, "cannot be decoded (" + failure.error + "); its part is black",
                 "cannot be decoded; its part is black");
        run.Black(c.stop);
        return S_OK;
    }
    // One picture is held back until the next one's time says how long it lasts.
    std::vector<BYTE> held;
    bool holding = false;
    REFERENCE_TIME last = c.start;  // the timeline time of the latest picture's end
    codec::Frame frame;
    // The buffer of a picture replaced before it was shown goes back to the
    // pool; the next picture was decoded into one from it.
    while (!run.Stopped() && (flow = decoded.Next(frame, failure)) == base::Flow::Ok) {
        const REFERENCE_TIME t = c.start + (frame.start - c.mediaStart);
        if (t >= c.stop) break;
        // A picture whose time is already covered is replaced by the newer one.
        if (holding && t > run.Cursor()) run.Show(std::move(held), t);
        if (!holding && bFollows) run.EndKept(t);
        std::swap(held, frame.data);
        holding = true;
        last = std::max(last, c.start + (frame.stop - c.mediaStart));
    }
    if (flow == base::Flow::Failed && (FileChanged(failure.hr) || OutOfResources(failure.hr))) {
        decoded.Release(frame);
        error = c.path + ": " + failure.error;
        return failure.hr;
    }
    if (flow == base::Flow::Failed) {
        const REFERENCE_TIME at = holding ? last - c.start : 0;
        NoteClip(c, decoded,
                 "decoding failed at " + Seconds(at) + " (" + failure.error + "); " +
                     (holding ? "its last picture is held" : "its part is black"),
                 "stopped decoding at " + Seconds(at) + "; " +
                     (holding ? "the rest of its part holds its last picture" : "its part is black"));
    }
    decoded.Release(frame);
    const bool bFailed = flow == base::Flow::Failed;
    if (!holding && c.stop > c.start && !bFailed && !run.Stopped() && !ContributedNothing(c.path))
        NoteClip(c, decoded, "gives no picture; its part is black", "gives no picture; its part is black");
    else if (holding && !bFailed && c.stop - last > kEarlyEnd)
        NoteClip(c, decoded,
                 "its pictures end at " + Seconds(last - c.start) + " of " + Seconds(c.stop - c.start) +
                     "; its last picture is held",
                 "");
    NoteRejected(c, decoded);
    if (holding)
        run.Keep(std::move(held), c.stop);
    else
        run.Black(c.stop);
    return S_OK;
}

}  // namespace

HRESULT StreamVideo(const GroupPlan& plan, rk::base::BufferPool& pictures, std::stop_token st, DeliverFn deliver,
                    void* context, std::string& error) {
    if (!plan.type.VideoInfo()) {
        error = "the video group has no picture format";
        return VFW_E_INVALIDMEDIATYPE;
    }
    PictureRun run(plan, pictures, st, deliver, context);
    if (!run.Usable()) {
        error = "the video group's picture format is not one the render engine makes";
        return VFW_E_INVALIDMEDIATYPE;
    }
    std::vector<std::string> paths = ClipPaths(plan);
    const size_t clips = paths.size();
    ClipSource source = FileClips(std::move(paths), MEDIATYPE_Video, &plan.type, plan.reads);
    source.buffers = &pictures;
    DecodeAhead decoded(clips, std::move(source), VideoAhead(run.PictureSize()), st);
    for (const Clip& c : plan.clips) {
        if (run.Stopped()) return S_OK;
        if (c.start >= plan.end) break;
        Clip clip = c;
        clip.stop = std::min(clip.stop, plan.end);
        HRESULT hr = PlaceClip(clip, decoded, run, error);
        if (FAILED(hr)) return hr;
    }
    run.Black(plan.end);
    return S_OK;
}

}  // namespace rk::des
