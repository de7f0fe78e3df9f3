#include "runtime/asfwriter/chunked_video_encoder.h"

#include <algorithm>
#include <exception>

#include "runtime/base/fault_injection.h"

namespace rk::asfwriter {
namespace {

constexpr REFERENCE_TIME kChunk = 20000000;               // 2 s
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

}  // namespace

ChunkedVideoEncoder::Plan ChunkedVideoEncoder::PlanFor(const codec::VideoEncoderSettings& s, unsigned workers) {
    Plan plan;
    const REFERENCE_TIME frame = std::max<REFERENCE_TIME>(s.avgTimePerFrame, 1);
    const REFERENCE_TIME spacing = s.keyFrameSpacing > 0 ? s.keyFrameSpacing : kDefaultKeyFrameSpacing;
    const size_t picture =
        static_cast<size_t>(std::max<LONG>(s.width, 1)) * static_cast<size_t>(std::max<LONG>(s.height, 1)) * 3 / 2;
    const auto fit = static_cast<long long>(std::max<size_t>(kChunkPictureBound / (2 * picture), 1));
    plan.chunkSlots = std::clamp<long long>(std::min(kChunk, spacing) / frame, 1, fit);
    const size_t chunkBytes = picture * static_cast<size_t>(plan.chunkSlots);
    const size_t useful = kWorkersPerChunkBudget * kPictureBudget / chunkBytes;
    plan.inFlight = std::clamp<size_t>(std::min<size_t>(workers, useful), 2, kMaxInFlight);
    plan.pictureBytes = kPictureBudget;
    return plan;
}

ChunkedVideoEncoder::ChunkedVideoEncoder(const codec::VideoEncoderSettings& settings,
                                         const codec::MediaType& compressed, Plan plan, Sink sink)
    : m_settings(settings), m_compressed(compressed), m_plan(plan), m_sink(std::move(sink)) {}

ChunkedVideoEncoder::~ChunkedVideoEncoder() {
    {
        base::MutexLock lock(m_lock);
        m_stopping = true;
    }
    m_workable.notify_all();
    m_room.notify_all();
    for (auto& c : m_chunks) c->pictures.Cancel();
    for (auto& w : m_workers) w.Join();
}

HRESULT ChunkedVideoEncoder::Put(long long slot, std::shared_ptr<const std::vector<BYTE>> picture) {
    const long long L = m_plan.chunkSlots;
    const long long index = slot / L, pos = slot % L;
    for (auto& c : m_chunks)
        if (c->index < index) Close(*c);  // also after a gap in the slots
    Chunk* chunk = nullptr;
    HRESULT hr = Find(index, chunk);
    if (FAILED(hr)) return hr;
    hr = WaitForRoom(*chunk, picture ? picture->size() : 0);
    if (FAILED(hr)) return hr;
    const REFERENCE_TIME start = slot * m_settings.avgTimePerFrame;
    if (chunk->pictures.Push(Picture{std::move(picture), start}) != base::Flow::Ok) return E_ABORT;
    if (pos == L - 1) Close(*chunk);
    return DeliverDone();
}

HRESULT ChunkedVideoEncoder::Finish() {
    for (auto& c : m_chunks) Close(*c);
    while (!m_chunks.empty()) {
        HRESULT hr = DeliverFront();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT ChunkedVideoEncoder::Find(long long index, Chunk*& out) {
    for (auto& c : m_chunks)
        if (c->index == index) {
            out = c.get();
            return S_OK;
        }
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
    m_chunks.push_back(std::make_unique<Chunk>(index, static_cast<size_t>(m_plan.chunkSlots)));
    out = m_chunks.back().get();
    {
        base::MutexLock lock(m_lock);
        m_waiting.push_back(out);
    }
    m_workable.notify_one();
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
    if (m_roomWanted && (m_held <= m_wakeAt || m_held <= m_filling->held)) m_room.notify_one();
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
        m_room.notify_all();
    }
    m_cv.notify_all();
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
    auto drain = [&] {
        for (;;) {
            codec::Packet p;
            HRESULT r = encoder->Receive(p);
            if (r == S_FALSE) return S_OK;
            if (FAILED(r)) return r;
            if (chunk.packets.empty() && !p.keyFrame) {
                error = "a part of the video stream does not begin with a key frame";
                return E_FAIL;
            }
            chunk.packets.push_back(std::move(p));
        }
    };
    while (SUCCEEDED(hr)) {
        Picture picture;
        if (chunk.pictures.Pop(picture) != base::Flow::Ok) break;
        const size_t bytes = picture.bytes ? picture.bytes->size() : 0;
        hr = encoder->Send(std::move(picture.bytes), picture.start);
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
