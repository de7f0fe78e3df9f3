#include "runtime/asfwriter/chunked_video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "runtime/base/fault_injection.h"

namespace rk::asfwriter {
namespace {

// Chunks split the key-frame spacing into equal parts no longer than this:
// long enough that the lead-in costs little, short enough that the chunks
// in flight keep the cores busy within the pictures' budget.
constexpr REFERENCE_TIME kLongestChunk = 25000000;  // 2.5 s
// The rate control may stray from the rate by this part of a chunk: enough
// to spend on a costly picture and pay it back over the next ones, not so
// much that a chunk ends far from its share.
constexpr REFERENCE_TIME kTolerancePerChunk = 6;
constexpr REFERENCE_TIME kDefaultKeyFrameSpacing = 50000000;  // the encoder's own default
constexpr size_t kMaxInFlight = 64;
// Large pictures get chunks short enough for two to fit this. It shapes the
// stream (each chunk begins with a key frame), so it stays as it is.
constexpr size_t kChunkPictureBound = size_t{128} << 20;
// Bytes of pictures all chunks may hold at once; with the decoding runs and
// the encoders' own pictures, a join at 640x480 stays under 200 MB.
constexpr size_t kPictureBudget = size_t{72} << 20;
// Pictures decoded faster than one encoder takes them fill a chunk at once
// and drain as it is encoded, so the chunks in flight hold about half of
// theirs each, less while decoding is the slower side: beyond a worker for
// every third of a chunk the budget holds, more would only wait for room
// (and each encoder holds a few pictures of its own).
constexpr size_t kWorkersPerChunkBudget = 3;
// The filling thread, once it waits for room, waits for this part of the budget.
constexpr size_t kRoomParts = 16;
// Consecutive pictures whose luma differs by this much on average are a cut.
constexpr long long kCutLevels = 32;
constexpr size_t kCutGrid = 8;  // every 8th sample of every 8th row

}  // namespace

ChunkedVideoEncoder::Plan ChunkedVideoEncoder::PlanFor(const codec::VideoEncoderSettings& s, unsigned workers) {
    Plan plan;
    const REFERENCE_TIME frame = std::max<REFERENCE_TIME>(s.avgTimePerFrame, 1);
    const REFERENCE_TIME spacing = s.keyFrameSpacing > 0 ? s.keyFrameSpacing : kDefaultKeyFrameSpacing;
    const size_t picture =
        static_cast<size_t>(std::max<LONG>(s.width, 1)) * static_cast<size_t>(std::max<LONG>(s.height, 1)) * 3 / 2;
    const auto fit = static_cast<long long>(std::max<size_t>(kChunkPictureBound / (2 * picture), 1));
    const long long spacingSlots = std::max<long long>(spacing / frame, 1);
    const long long parts = (spacing + kLongestChunk - 1) / kLongestChunk;
    plan.chunkSlots = std::clamp<long long>(spacingSlots / std::max<long long>(parts, 1), 1, fit);
    const size_t chunkBytes = picture * static_cast<size_t>(plan.chunkSlots);
    const size_t useful = kWorkersPerChunkBudget * kPictureBudget / chunkBytes;
    plan.inFlight = std::clamp<size_t>(std::min<size_t>(workers, useful), 2, kMaxInFlight);
    plan.pictureBytes = kPictureBudget;
    return plan;
}

ChunkedVideoEncoder::ChunkedVideoEncoder(const codec::VideoEncoderSettings& settings,
                                         const codec::MediaType& compressed, Plan plan, Sink sink)
    : m_settings(ChunkSettings(settings, plan)), m_compressed(compressed), m_plan(plan), m_sink(std::move(sink)) {}

codec::VideoEncoderSettings ChunkedVideoEncoder::ChunkSettings(codec::VideoEncoderSettings s, const Plan& plan) {
    s.rateTolerance = std::max<REFERENCE_TIME>(plan.chunkSlots * s.avgTimePerFrame / kTolerancePerChunk, 1);
    return s;
}

ChunkedVideoEncoder::~ChunkedVideoEncoder() {
    {
        base::MutexLock lock(m_lock);
        m_stopping = true;
    }
    m_workable.NotifyAll();
    m_room.NotifyAll();
    for (auto& c : m_chunks) c->pictures.Cancel();
    for (auto& w : m_workers) w.Join();
}

// A chunk ends when full, or early at a cut in its second half: a costly
// picture near a chunk's end leaves its rate control no time to pay for
// it, and a cut is where a key frame belongs anyway.
HRESULT ChunkedVideoEncoder::Put(long long slot, std::shared_ptr<const std::vector<BYTE>> picture) {
    const long long L = m_plan.chunkSlots;
    const long long into = slot - m_first;
    const bool cut = m_filled && into >= (L + 1) / 2 && !m_recent.empty() && m_recent.back().slot == slot - 1 &&
                     IsCut(m_recent.back().bytes, picture);
    if (!m_filled || into >= L || cut) {
        if (m_filled) Close(*m_filled);
        HRESULT hr = Open(slot, m_filled);
        if (FAILED(hr)) return hr;
        m_first = slot;
    }
    m_recent.push_back(Recent{slot, picture});
    if (m_recent.size() > kLeadIn) m_recent.pop_front();
    HRESULT hr = Add(*m_filled, Picture{std::move(picture), slot * m_settings.avgTimePerFrame});
    if (FAILED(hr)) return hr;
    if (slot - m_first == L - 1) {
        Close(*m_filled);
        m_filled = nullptr;  // it may be delivered and gone before the next picture
    }
    return DeliverDone();
}

bool ChunkedVideoEncoder::IsCut(const std::shared_ptr<const std::vector<BYTE>>& before,
                                const std::shared_ptr<const std::vector<BYTE>>& after) const {
    const codec::MediaType& in = m_settings.input;
    if (in.subtype != MEDIASUBTYPE_I420 && in.subtype != MEDIASUBTYPE_YV12) return false;
    const auto vih = in.VideoInfo();
    if (!vih || vih->bmiHeader.biWidth != m_settings.width) return false;
    const auto w = static_cast<size_t>(m_settings.width), h = static_cast<size_t>(m_settings.height);
    if (!before || !after || before->size() < w * h || after->size() < w * h) return false;
    // The mean luma difference on a sparse grid.
    long long sum = 0, count = 0;
    for (size_t y = 0; y < h; y += kCutGrid)
        for (size_t x = 0; x < w; x += kCutGrid) {
            sum += std::abs(int{(*before)[y * w + x]} - int{(*after)[y * w + x]});
            ++count;
        }
    return count > 0 && sum > kCutLevels * count;
}

HRESULT ChunkedVideoEncoder::Add(Chunk& chunk, Picture picture) {
    HRESULT hr = WaitForRoom(chunk, picture.bytes ? picture.bytes->size() : 0);
    if (FAILED(hr)) return hr;
    return chunk.pictures.Push(std::move(picture)) == base::Flow::Ok ? S_OK : E_ABORT;
}

HRESULT ChunkedVideoEncoder::Finish() {
    for (auto& c : m_chunks) Close(*c);
    while (!m_chunks.empty()) {
        HRESULT hr = DeliverFront();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT ChunkedVideoEncoder::Open(long long first, Chunk*& out) {
    // Every chunk held is older and closed (at least two may be in flight),
    // so waiting for the oldest ends.
    while (m_chunks.size() >= std::max<size_t>(m_plan.inFlight, 2)) {
        HRESULT hr = DeliverFront();
        if (FAILED(hr)) return hr;
    }
    // A worker per chunk in flight: a chunk never waits for one.
    // With fewer (none could be started), chunks wait for a free one.
    if (m_workers.size() < std::max<size_t>(m_plan.inFlight, 2)) {
        base::Thread worker;
        std::string error;
        HRESULT hr = base::Launch(worker, [this] { Serve(); }, {}, &error);
        if (SUCCEEDED(hr)) {
            m_workers.push_back(std::move(worker));
        } else if (m_workers.empty()) {
            m_error = "no thread to encode on: " + error;
            return hr;
        }
    }
    m_chunks.push_back(std::make_unique<Chunk>(m_opened++, static_cast<size_t>(m_plan.chunkSlots) + kLeadIn));
    out = m_chunks.back().get();
    {
        base::MutexLock lock(m_lock);
        m_waiting.push_back(out);
    }
    m_workable.NotifyOne();
    // The pictures just before the chunk, when there are any, go first.
    for (const Recent& r : m_recent) {
        if (r.slot < first - static_cast<long long>(kLeadIn) || r.slot >= first) continue;
        HRESULT hr = Add(*out, Picture{r.bytes, r.slot * m_settings.avgTimePerFrame, true});
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Until a picture of `bytes` fits beside those held, and counts it. The
// filling thread waits only while older chunks hold pictures too: those
// chunks are closed, so their workers take them without waiting for more,
// and the chunk being filled always gets on. Waking it takes room for a
// few pictures, not one. A chunk that failed keeps its pictures: then the
// failure is the answer, from the chunks in order.
HRESULT ChunkedVideoEncoder::WaitForRoom(Chunk& filling, size_t bytes) {
    {
        base::MutexLock lock(m_lock);
        const size_t budget = m_plan.pictureBytes;
        const size_t room = std::max(bytes, budget / kRoomParts);
        m_wakeAt = budget > room ? budget - room : 0;
        m_filling = &filling;
        if (m_held + bytes > budget) {
            while (!m_stopping && !m_failed && m_held > filling.held && m_held > m_wakeAt) {
                m_roomWanted = true;
                lock.Wait(m_room);
            }
        }
        m_roomWanted = false;
        if (!m_failed) {
            m_held += bytes;
            filling.held += bytes;
            return S_OK;
        }
    }
    while (!m_chunks.empty()) {
        HRESULT hr = DeliverFront();
        if (FAILED(hr)) return hr;
    }
    return E_UNEXPECTED;  // the failed chunk was among those held
}

void ChunkedVideoEncoder::Release(Chunk& chunk, size_t bytes) {
    base::MutexLock lock(m_lock);
    m_held -= std::min(m_held, bytes);
    chunk.held -= std::min(chunk.held, bytes);
    if (m_roomWanted && (m_held <= m_wakeAt || m_held <= m_filling->held)) m_room.NotifyOne();
}

void ChunkedVideoEncoder::Close(Chunk& chunk) {
    if (chunk.closed) return;
    chunk.closed = true;
    chunk.pictures.Close();
}

HRESULT ChunkedVideoEncoder::DeliverFront() {
    Chunk& c = *m_chunks.front();
    {
        base::MutexLock lock(m_lock);
        while (!c.done) lock.Wait(m_cv);
    }
    if (FAILED(c.hr)) {
        m_error = c.error;
        return c.hr;
    }
    for (codec::Packet& p : c.packets) {
        HRESULT hr = m_sink(std::move(p));
        if (FAILED(hr)) return hr;
    }
    m_chunks.pop_front();
    return S_OK;
}

HRESULT ChunkedVideoEncoder::DeliverDone() {
    for (;;) {
        if (m_chunks.empty()) return S_OK;
        if (!IsDone(*m_chunks.front())) return S_OK;
        HRESULT hr = DeliverFront();
        if (FAILED(hr)) return hr;
    }
}

void ChunkedVideoEncoder::Serve() {
    for (;;) {
        Chunk* chunk = nullptr;
        {
            base::MutexLock lock(m_lock);
            while (!m_stopping && m_waiting.empty()) lock.Wait(m_workable);
            if (m_stopping) return;
            chunk = m_waiting.front();
            m_waiting.pop_front();
        }
        // A chunk that fails (out of memory, say) fails the stream; the
        // worker goes on, and nobody waits for a chunk that never ends.
        try {
            Work(*chunk);
        } catch (...) {
            std::string message;
            const HRESULT hr = base::HresultFromException(std::current_exception(), message);
            Done(*chunk, hr, "a part of the video stream could not be encoded: " + message);
        }
    }
}

bool ChunkedVideoEncoder::IsDone(Chunk& chunk) {
    base::MutexLock lock(m_lock);
    return chunk.done;
}

void ChunkedVideoEncoder::Done(Chunk& chunk, HRESULT hr, std::string error) {
    base::MutexLock lock(m_lock);
    if (chunk.done) return;
    chunk.hr = hr;
    chunk.error = std::move(error);
    chunk.done = true;
    if (FAILED(hr)) {
        m_failed = true;
        m_room.NotifyAll();
    }
    m_cv.NotifyAll();
}

void ChunkedVideoEncoder::Work(Chunk& chunk) {
    base::FaultPoint(base::FaultSite::ChunkWorker);
    std::unique_ptr<codec::Encoder> encoder;
    std::string error;
    HRESULT hr = codec::Encoder::CreateVideo(m_settings, encoder, &error);
    if (SUCCEEDED(hr) && !(encoder->CompressedType() == m_compressed)) {
        hr = E_FAIL;
        error = "the video encoder's private data differs between parts of the stream";
    }
    // The lead-in's packets are dropped: the chunk's own begin at its first
    // picture, which is made a key frame. The rate control counts the
    // lead-in's bits as spent; what they cost beyond their frames' share is
    // given back as time (the rate control keeps the rate over the
    // pictures' times): half before the key frame, the rest a frame more
    // between each of the next pictures, so that they share it. Their
    // packets get their own times back.
    bool leading = true;
    REFERENCE_TIME begin = 0;
    long long leadBits = 0, leadPictures = 0, credit = 0, lent = 0;  // credit and lent in frames
    std::deque<REFERENCE_TIME> shifts;  // of the pictures sent whose packets are due
    auto drain = [&] {
        for (;;) {
            codec::Packet p;
            HRESULT r = encoder->Receive(p);
            if (r == S_FALSE) return S_OK;
            if (FAILED(r)) return r;
            if (leading || p.start < begin) {
                leadBits += static_cast<long long>(p.data.size()) * 8;
                continue;
            }
            if (!shifts.empty()) {
                p.start -= shifts.front();
                shifts.pop_front();
            }
            if (chunk.packets.empty() && !p.keyFrame) {
                error = "a part of the video stream does not begin with a key frame";
                return E_FAIL;
            }
            chunk.packets.push_back(std::move(p));
        }
    };
    const double frameBits = static_cast<double>(m_settings.bitrate) * static_cast<double>(m_settings.avgTimePerFrame) / 1e7;
    while (SUCCEEDED(hr)) {
        Picture picture;
        if (chunk.pictures.Pop(picture) != base::Flow::Ok) break;
        const size_t bytes = picture.bytes ? picture.bytes->size() : 0;
        REFERENCE_TIME start = picture.start;
        if (picture.leadIn) {
            ++leadPictures;
        } else {
            if (leading) {
                leading = false;
                begin = picture.start;
                const double excess = static_cast<double>(leadBits) - static_cast<double>(leadPictures) * frameBits;
                if (excess > 0 && frameBits > 0) credit = std::llround(excess / frameBits);
                lent = (credit + 1) / 2 - 1;  // half at once: the key frame's
                encoder->ForceKeyFrame();
            }
            if (lent < credit) ++lent;
            start += lent * m_settings.avgTimePerFrame;
            shifts.push_back(lent * m_settings.avgTimePerFrame);
        }
        hr = encoder->Send(std::move(picture.bytes), start);
        if (SUCCEEDED(hr)) hr = drain();
        Release(chunk, bytes);
    }
    {
        base::MutexLock lock(m_lock);
        if (SUCCEEDED(hr) && m_stopping) hr = E_ABORT;
    }
    if (SUCCEEDED(hr)) hr = encoder->SendEndOfStream();
    if (SUCCEEDED(hr)) hr = drain();
    if (FAILED(hr) && error.empty() && encoder) error = encoder->LastError();
    Done(chunk, hr, std::move(error));
}

}  // namespace rk::asfwriter
