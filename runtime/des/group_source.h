// The render engine's source filter for one group: a single output pin that
// delivers the whole timeline in the group's media type. Each clip is
// decoded from its media times and converted to the group's format, placed
// at its timeline start and stop; empty intervals are black or silent;
// sample times are timeline times; end of stream at the timeline's end.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/qedit.h"
#include "runtime/base/buffer_pool.h"
#include "runtime/base/flow.h"
#include "runtime/codec/media_type.h"
#include "runtime/dshow/base/filter.h"
#include "runtime/dshow/base/streaming_thread.h"

namespace rk::des {

inline constexpr CLSID CLSID_RkGroupSource = RK_GUID(0x1310);

struct Clip {
    std::string path;
    REFERENCE_TIME start = 0;  // timeline
    REFERENCE_TIME stop = 0;
    REFERENCE_TIME mediaStart = 0;
    REFERENCE_TIME mediaStop = 0;
};

class SharedReads;

struct GroupPlan {
    codec::MediaType type;    // the group's uncompressed type
    std::vector<Clip> clips;  // in start order, not overlapping
    REFERENCE_TIME end = 0;   // the timeline's end
    // The render's reading of the inputs, shared by its groups; none: each
    // group reads its clips on its own.
    std::shared_ptr<SharedReads> reads;
};

// The files of the clips the group reads, in order: a video group's stop
// at the timeline's end.
std::vector<std::string> ClipPaths(const GroupPlan& plan);

// Delivers a sample downstream: Ok, or Stopped when streaming must stop
// (downstream refused it, or is stopping; it reports its own failure).
using DeliverFn = base::Flow (*)(void* context, std::vector<BYTE>&& data, REFERENCE_TIME start, REFERENCE_TIME stop);

// The producers behind the pin, one per kind; they return a failure HRESULT
// when a clip cannot be read. Pictures are made in buffers of `pictures`,
// which the delivered samples give back to it.
HRESULT StreamVideo(const GroupPlan& plan, rk::base::BufferPool& pictures, std::stop_token st, DeliverFn deliver,
                    void* context, std::string& error);
HRESULT StreamAudio(const GroupPlan& plan, std::stop_token st, DeliverFn deliver, void* context, std::string& error);

class GroupSource;

class GroupOutputPin : public rk::dshow::FixedTypeOutputPin {
public:
    GroupOutputPin(rk::dshow::FilterCore& filter, std::vector<rk::dshow::AmMediaType> types)
        : FixedTypeOutputPin(filter, L"Output", std::move(types)) {}
};

class GroupSource : public rk::dshow::BaseFilter<GroupSource> {
public:
    explicit GroupSource(GroupPlan plan);
    ~GroupSource() override;

    size_t GetPinCount() override { return 1; }
    rk::dshow::BasePin* GetPin(size_t n) override { return n == 0 ? &m_out : nullptr; }
    IPin* OutputPin() { return &m_out; }

protected:
    HRESULT OnActive() override;
    void OnInactive() override;

private:
    void Push(std::stop_token st);
    static base::Flow DeliverSample(void* context, std::vector<BYTE>&& data, REFERENCE_TIME start, REFERENCE_TIME stop);

    GroupPlan m_plan;
    std::shared_ptr<rk::base::BufferPool> m_pictures;  // video only
    GroupOutputPin m_out;
    bool m_first = true;
    rk::dshow::StreamingThread m_thread;  // declared last: joined first
};

}  // namespace rk::des
