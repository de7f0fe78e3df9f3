// Filter and pin bases: media type ownership, negotiation between pins,
// sample delivery by state, end of stream to EC_COMPLETE, the transform base,
// the streaming thread. Waits on threads are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "runtime/base/thread_launcher.h"
#include "runtime/dshow/base/enumerators.h"
#include "runtime/dshow/base/filter.h"
#include "runtime/dshow/base/media_sample.h"
#include "runtime/dshow/base/am_media_type.h"
#include "runtime/dshow/base/transform.h"
#include "runtime/dshow/base/streaming_thread.h"
#include "runtime/dshow/filter_graph.h"
#include "tests/support/bounded_wait.h"

namespace rk::dshow {
namespace {

// Small filters built from the base classes drive the pins by direct calls, so most checks need no
// graph. A source offers a fixed list of types, a sink accepts one subtype and records the bytes
// it gets, and a transform joins a PCM side to a float side. Connecting settles the type; after
// that a sample goes from the output pin's Deliver to the sink's OnReceive, provided the receiving
// filter is active. The streaming thread is tested on its own, with a body and a failure callback
// that report through atomics.
const CLSID kFakeSource = RK_GUID(0x7F10);
const CLSID kFakeSink = RK_GUID(0x7F11);
const CLSID kFakeTransform = RK_GUID(0x7F12);

// The format block is borrowed from the by-value parameter, which is gone after the call, so the
// returned holder must have its own copy. The bytes need not form a real wave format: any
// non-empty block gets the FORMAT_WaveFormatEx label, and an empty one gives FORMAT_None with
// length 0.
AmMediaType TypeOf(const GUID& major, const GUID& sub, std::vector<BYTE> format = {}) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = major;
    mt.subtype = sub;
    mt.formattype = format.empty() ? FORMAT_None : FORMAT_WaveFormatEx;
    mt.cbFormat = static_cast<ULONG>(format.size());
    mt.pbFormat = format.data();
    return AmMediaType(mt);
}

TEST(MediaTypeTest, CopiesOwnFormatBlockAndFreesIt) {
    std::vector<BYTE> format = {1, 2, 3, 4, 5};
    AmMediaType a = TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, format);
    format[0] = 99;  // the holder copied the bytes
    ASSERT_EQ(a->cbFormat, 5u);
    EXPECT_EQ(a->pbFormat[0], 1);
    AmMediaType b = a;
    // Equal content at different addresses: two holders sharing one block would both free it.
    EXPECT_NE(a->pbFormat, b->pbFormat);
    EXPECT_TRUE(MediaTypesEqual(a, b));
    // Length and pointer are cleared together, so no later free or read can find a stale block.
    b.Reset();
    EXPECT_EQ(b->cbFormat, 0u);
    EXPECT_EQ(b->pbFormat, nullptr);
    // The structure itself is on the heap here as well as its block, so it goes back through
    // DeleteMediaType, not FreeMediaType, which frees only the block.
    AM_MEDIA_TYPE* p = CreateMediaType(a);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MediaTypesEqual(*p, a));
    DeleteMediaType(p);
}

TEST(MediaTypeTest, PartialTypesMatchByTheirGivenFields) {
    AmMediaType full = TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    struct Case {
        // GUID_NULL in a field stands for any value; a field that is given must be equal. The last
        // row shows that a matching major type does not make up for a different subtype.
        GUID major, sub;
        bool match;
    } cases[] = {
        {GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, GUID_NULL, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, true},
        {MEDIATYPE_Audio, GUID_NULL, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false},
    };
    for (const Case& c : cases) {
        // Zeroed, so formattype is GUID_NULL too and the format plays no part in the match.
        AM_MEDIA_TYPE partial{};
        partial.majortype = c.major;
        partial.subtype = c.sub;
        EXPECT_EQ(MediaTypeMatchesPartial(full, partial), c.match);
    }
}

TEST(MediaSampleTest, KeepsTimesAndFlags) {
    auto s = MediaSample::Create({1, 2, 3}, 100, 200, true);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), S_OK);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->GetActualDataLength(), 3);
    // The buffer holds 3 bytes, so an actual length of 4 is refused: the length may shrink within
    // the buffer but not grow past it.
    EXPECT_EQ(s->SetActualDataLength(4), VFW_E_BUFFER_OVERFLOW);
    // Null pointers clear the times. GetTime must then report that none is set instead of handing
    // out the old 100 and 200.
    s->SetTime(nullptr, nullptr);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
}

// A consumer takes the bytes over only when its reference is the last one
// and they are the sample's whole actual data; what it takes is the very
// buffer, and a sample's buffer goes back to its pool at the end either way.
TEST(MediaSampleTest, BytesAreTakenOverOnlyFromTheLastHolder) {
    struct Case {
        const char* name;
        bool otherHolder;  // someone else still holds the sample
        long actual;       // actual length set, -1 for the whole buffer
        bool taken;
    };
    const Case cases[] = {
        {"last holder, whole buffer", false, -1, true},
        {"shared", true, -1, false},
        {"shorter actual length", false, 3, false},
    };
    for (const Case& c : cases) {
        // Buffers of 8 bytes, with room for 4 idle ones, so the single buffer used here is kept
        // when it comes back.
        auto pool = std::make_shared<rk::base::BufferPool>(8, 4);
        std::vector<BYTE> bytes = pool->Take();
        std::iota(bytes.begin(), bytes.end(), BYTE{1});
        // Moving a vector keeps its memory, so this address identifies the buffer from here on;
        // finding it again proves that nothing was copied.
        const BYTE* memory = bytes.data();
        CComPtr<IRkSampleBuffer> buffer;
        CComPtr<IMediaSample> other;
        {
            // The creating reference ends with this block. After it, the sample is held by buffer
            // alone, or by buffer and other in the shared case, and that count decides whether
            // TakeBuffer may succeed.
            auto sample = MediaSample::Create(std::move(bytes), 0, 1, true, false, pool);
            if (c.actual >= 0) sample->SetActualDataLength(c.actual);
            if (c.otherHolder) other = sample.p;
            ASSERT_EQ(sample->QueryInterface(IID_IRkSampleBuffer, reinterpret_cast<void**>(&buffer)), S_OK);
        }
        rk::base::SharedBytes taken;
        // A refusal is S_FALSE, not an error: the caller still has a valid sample and can copy
        // from it.
        ASSERT_EQ(buffer->TakeBuffer(&taken), c.taken ? S_OK : S_FALSE) << c.name;
        if (c.taken) {
            ASSERT_TRUE(taken) << c.name;
            EXPECT_EQ(taken->data(), memory) << c.name;
            EXPECT_EQ(*taken, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8})) << c.name;
            // The sample outlives the taking because buffer still refers to it, but it is now
            // empty. This extra reference ends with the block, before the releases below.
            CComQIPtr<IMediaSample> emptied(buffer);
            EXPECT_EQ(emptied->GetActualDataLength(), 0) << c.name;
            EXPECT_EQ(emptied->GetSize(), 0) << c.name;
        } else {
            EXPECT_FALSE(taken) << c.name;
            if (other) {
                // The refused attempt left the sample as it was, with the same 8 bytes at the same
                // address for its other holder.
                EXPECT_EQ(other->GetActualDataLength(), 8) << c.name;
                BYTE* p = nullptr;
                other->GetPointer(&p);
                EXPECT_EQ(p, memory) << c.name;
            }
        }
        // Whoever holds the buffer last gives it back to the pool.
        buffer.Release();
        other.Release();
        // Once taken, the bytes belong to the SharedBytes, so the end of the sample returns
        // nothing and 0 are idle. If they were not taken, the sample's last release has already
        // returned them, which makes 1.
        EXPECT_EQ(pool->Idle(), c.taken ? 0u : 1u) << c.name;
        taken.reset();
        EXPECT_EQ(pool->Idle(), 1u) << c.name;
        EXPECT_EQ(pool->Take().data(), memory) << c.name;
    }
    EXPECT_EQ(MediaSample::Create({1}, 0, 1, true)->TakeBuffer(nullptr), E_POINTER);
}

// A source with fixed types and a sink that accepts one subtype.
class FakeSource : public BaseFilter<FakeSource> {
public:
    // The pin gets a reference to its filter and is a member of it, so it cannot outlive the
    // filter it refers to.
    explicit FakeSource(std::vector<AmMediaType> types)
        : BaseFilter<FakeSource>(kFakeSource), m_out(*this, L"Out", std::move(types)) {}
    size_t GetPinCount() override { return 1; }
    // Null past the last pin; the index must agree with GetPinCount.
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_out : nullptr; }
    FixedTypeOutputPin m_out;
};

class SinkPin : public InputPin {
public:
    SinkPin(FilterCore& f, GUID accepted) : InputPin(f, L"In"), m_accepted(accepted) {}
    // Only the subtype is compared, so the major type and the format block do not affect the
    // outcome.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == m_accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<std::vector<BYTE>> received;

protected:
    // Copies the bytes, since the sample stays the caller's and may be delivered again. The range
    // ends at the actual data length, which can be less than the buffer size.
    HRESULT OnReceive(IMediaSample* s) override {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        received.emplace_back(p, p + s->GetActualDataLength());
        return S_OK;
    }
    // OnReceive stores each sample before it returns, so nothing is pending here and the filter
    // can check for completion at once.
    HRESULT OnEndOfStream() override {
        m_filter.CheckComplete();
        return S_OK;
    }
    GUID m_accepted;
};

class FakeSink : public BaseFilter<FakeSink> {
public:
    explicit FakeSink(GUID accepted) : BaseFilter<FakeSink>(kFakeSink), m_in(*this, accepted) {}
    size_t GetPinCount() override { return 1; }
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_in : nullptr; }
    SinkPin m_in;
};

TEST(PinTest, OutputNegotiatesTheFirstTypeThePeerAccepts) {
    std::vector<AmMediaType> types;
    types.push_back(TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
    types.push_back(TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB32));
    auto source = FakeSource::Make(std::move(types));
    auto sink = FakeSink::Make(MEDIASUBTYPE_RGB32);
    // The source offers RGB24 first, which the sink's CheckMediaType refuses, and then RGB32,
    // which it accepts. The order of the list is the order of preference.
    ASSERT_EQ(source->m_out.Connect(&sink->m_in, nullptr), S_OK);
    EXPECT_EQ(sink->m_in.CurrentType().subtype, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(source->m_out.Connect(&sink->m_in, nullptr), VFW_E_ALREADY_CONNECTED);

    AM_MEDIA_TYPE mt{};
    // The caller gets its own copy of the type and has to free the format block, even though this
    // type has none.
    ASSERT_EQ(sink->m_in.ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB32);
    FreeMediaType(mt);
    IPin* peer = nullptr;
    // ConnectedTo hands out a counted reference, hence the Release below.
    ASSERT_EQ(sink->m_in.ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, static_cast<IPin*>(&source->m_out));
    peer->Release();

    // Each end lets go only of its own side: the source still has a connection to drop after the
    // sink has disconnected, and only its second call finds nothing to do and returns S_FALSE.
    EXPECT_EQ(sink->m_in.Disconnect(), S_OK);
    EXPECT_EQ(source->m_out.Disconnect(), S_OK);
    EXPECT_EQ(source->m_out.Disconnect(), S_FALSE);
}

TEST(PinTest, RefusesWhenNoTypeFitsOrThePartialTypeExcludesAll) {
    std::vector<AmMediaType> types;
    types.push_back(TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
    auto source = FakeSource::Make(std::move(types));
    auto sink = FakeSink::Make(MEDIASUBTYPE_RGB24);
    AM_MEDIA_TYPE audioOnly{};
    audioOnly.majortype = MEDIATYPE_Audio;
    // The sink would take RGB24; it is the audio-only partial type that rules out the single type
    // on offer.
    EXPECT_EQ(source->m_out.Connect(&sink->m_in, &audioOnly), VFW_E_NO_ACCEPTABLE_TYPES);
    auto picky = FakeSink::Make(MEDIASUBTYPE_RGB32);
    EXPECT_EQ(source->m_out.Connect(&picky->m_in, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    // Failed attempts must leave the pin free, or the next Connect would report that it is already
    // connected.
    EXPECT_FALSE(source->m_out.IsConnected());
    // Two outputs cannot connect.
    auto other = FakeSource::Make(std::vector<AmMediaType>{});
    // The direction is what gets reported, although the other source has no types to offer either.
    EXPECT_EQ(source->m_out.Connect(&other->m_out, nullptr), VFW_E_INVALID_DIRECTION);
}

TEST(PinTest, InputTakesSamplesOnlyWhileActiveAndBeforeEndOfStream) {
    std::vector<AmMediaType> types;
    types.push_back(TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
    auto source = FakeSource::Make(std::move(types));
    auto sink = FakeSink::Make(MEDIASUBTYPE_PCM);
    ASSERT_EQ(source->m_out.Connect(&sink->m_in, nullptr), S_OK);
    auto sample = MediaSample::Create({7, 8}, 0, 10, true);

    // The pins are connected but the sink is still stopped. Pausing it is enough to let samples
    // in; it need not run.
    EXPECT_EQ(source->m_out.Deliver(sample), VFW_E_WRONG_STATE);
    ASSERT_EQ(sink->Pause(), S_OK);
    EXPECT_EQ(source->m_out.Deliver(sample), S_OK);
    EXPECT_EQ(source->m_out.DeliverEndOfStream(), S_OK);
    EXPECT_EQ(source->m_out.Deliver(sample), VFW_E_SAMPLE_REJECTED_EOS);
    // Connections change only while stopped.
    EXPECT_EQ(sink->m_in.Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(sink->Stop(), S_OK);
    ASSERT_EQ(sink->Run(0), S_OK);  // a new run clears end of stream
    EXPECT_EQ(source->m_out.Deliver(sample), S_OK);
    sink->Stop();
    // Of the four deliveries two arrive: the one while paused and the one after the restart. Those
    // refused, while stopped and after end of stream, must not reach OnReceive.
    ASSERT_EQ(sink->m_in.received.size(), 2u);
    EXPECT_EQ(sink->m_in.received[0], (std::vector<BYTE>{7, 8}));
    sink->m_in.Disconnect();
    source->m_out.Disconnect();
}

// Transform that repeats every byte twice; drains one marker byte.
class Doubler : public TransformFilter<Doubler> {
public:
    Doubler() : FilterObject(kFakeTransform, L"In", L"Out") {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The list does not depend on the input and is never empty, so when the output refuses to
    // connect before the input has a type, the refusal comes from the base class.
    std::vector<AmMediaType> OutputTypes() override {
        std::vector<AmMediaType> t;
        t.push_back(TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT));
        return t;
    }
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_IEEE_FLOAT ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
};

TEST(TransformTest, OutputConnectsAfterInputWithTheTypesItOffers) {
    std::vector<AmMediaType> types;
    types.push_back(TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
    auto source = FakeSource::Make(std::move(types));
    auto doubler = Doubler::Make();
    auto sink = FakeSink::Make(MEDIASUBTYPE_IEEE_FLOAT);
    // The sink accepts float and the doubler offers it, yet the output has no acceptable type
    // until the input is connected. This fixes the order of connecting: upstream first.
    EXPECT_EQ(doubler->Output().Connect(&sink->m_in, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    ASSERT_EQ(source->m_out.Connect(&doubler->Input(), nullptr), S_OK);
    ASSERT_EQ(doubler->Output().Connect(&sink->m_in, nullptr), S_OK);
    AmMediaType out;
    // Ptr lets the call fill the holder directly, so the holder frees the format block and no
    // FreeMediaType is needed.
    ASSERT_EQ(sink->m_in.ConnectionMediaType(out.Ptr()), S_OK);
    EXPECT_EQ(out->subtype, MEDIASUBTYPE_IEEE_FLOAT);

    sink->m_in.Disconnect();
    doubler->Output().Disconnect();
    doubler->Input().Disconnect();
    source->m_out.Disconnect();
}

// A PCM source, the doubler and a float sink in one graph; Connect joins
// them directly, since no registered path leads from one to the other.
struct DoublerGraph {
    // The filters are made by the member initialisers below, so they all exist by the time the
    // body adds them.
    DoublerGraph() {
        graph->AddFilter(source, L"S");
        graph->AddFilter(doubler, L"D");
        graph->AddFilter(sink, L"K");
    }
    ::testing::AssertionResult Connect() {
        // The doubler's input has to come first, since its output connects only after that.
        if (graph->ConnectDirect(&source->m_out, &doubler->Input(), nullptr) != S_OK)
            return ::testing::AssertionFailure() << "the source does not connect to the doubler";
        if (graph->ConnectDirect(&doubler->Output(), &sink->m_in, nullptr) != S_OK)
            return ::testing::AssertionFailure() << "the doubler does not connect to the sink";
        return ::testing::AssertionSuccess();
    }
    static std::vector<AmMediaType> Pcm() {
        std::vector<AmMediaType> types;
        types.push_back(TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
        return types;
    }
    // Declared first and so destroyed last: the fixture's references to the filters go before its
    // reference to the graph.
    decltype(FilterGraph::Make()) graph = FilterGraph::Make();
    decltype(FakeSource::Make(Pcm())) source = FakeSource::Make(Pcm());
    decltype(Doubler::Make()) doubler = Doubler::Make();
    decltype(FakeSink::Make(MEDIASUBTYPE_IEEE_FLOAT)) sink = FakeSink::Make(MEDIASUBTYPE_IEEE_FLOAT);
};

// A transform connects but does not stream: its graph refuses to run,
// stays stopped, and no sample reaches the sink.
TEST(TransformTest, AGraphHoldingOneRefusesToRun) {
    DoublerGraph g;
    ASSERT_EQ(g.graph->Connect(&g.source->m_out, &g.sink->m_in), VFW_E_CANNOT_CONNECT);  // no registered path
    ASSERT_TRUE(g.Connect());
    EXPECT_EQ(g.graph->Run(), E_NOTIMPL);
    // Starts as running, so the stopped state checked below can only have come from GetState.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(g.doubler->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // The doubler's input refuses the sample because the failed Run left its filter stopped.
    EXPECT_EQ(g.source->m_out.Deliver(MediaSample::Create({1}, 0, 1, true)), VFW_E_WRONG_STATE);
    EXPECT_TRUE(g.sink->m_in.received.empty());
    g.graph->Stop();
}

// Stop ends a body that waits for its stop; a thread that cannot be started
// is Start's failure and leaves nothing to stop; an exception out of the
// body goes to the failure path with its HRESULT.
TEST(StreamingThreadTest, StopsStartsOrFailsWithoutAHangOrAnAbort) {
    struct Case {
        const char* name;
        // How many of the next thread launches are made to fail; 0 lets the launch go through.
        int failLaunches;
        bool bThrows;
        HRESULT started, failure;
    } cases[] = {
        {"a body waiting for its stop", 0, false, S_OK, S_OK},
        {"no thread to be had", 1, false, E_OUTOFMEMORY, S_OK},
        {"a body that runs out of memory", 0, true, S_OK, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ran{false};
        // Written on the streaming thread and read on the test's, hence atomic, like ran.
        std::atomic<HRESULT> failure{S_OK};
        HRESULT started = S_OK;
        std::string error;
        rk::testsupport::FinishesWithin(rk::testsupport::kHangBound, c.name, [&] {
            StreamingThread thread;
            rk::base::FailNextLaunches(c.failLaunches);
            started = thread.Start(
                [&](std::stop_token st) {
                    // Set before the stop token is looked at, so ran becomes true even if Stop is
                    // called before the body gets going.
                    ran = true;
                    // An exception that left a thread's function uncaught would end the process;
                    // the thread has to catch it and pass E_OUTOFMEMORY to the second callback.
                    if (c.bThrows) throw std::bad_alloc();
                    while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                [&](HRESULT hr, const std::string&) { failure = hr; }, &error);
            // Running tells whether a thread was started and not yet stopped, not whether the body
            // is still busy: in the last case the body may already have thrown and this must still
            // be true.
            EXPECT_EQ(thread.Running(), SUCCEEDED(started));
            // Stop has to wait for the body and the failure callback to finish, because ran and
            // failure are read right after and the callbacks refer to locals of this loop.
            thread.Stop();
            EXPECT_FALSE(thread.Running());
        });
        // Takes back any failure not used up, so that it cannot hit a launch in a later case or
        // test.
        rk::base::FailNextLaunches(0);
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(ran.load(), SUCCEEDED(c.started)) << "the body runs only on a started thread";
        EXPECT_EQ(failure.load(), c.failure);
        if (FAILED(c.started)) {
            EXPECT_NE(error.find("cannot start a thread"), std::string::npos) << error;
        }
    }
}

TEST(EnumeratorTest, PinsAreHandedOutOneByOneThenSFalse) {
    auto sink = FakeSink::Make(MEDIASUBTYPE_PCM);
    CComPtr<IEnumPins> pEnum;
    ASSERT_EQ(sink->EnumPins(&pEnum), S_OK);
    IPin* pins[2] = {};
    ULONG n = 0;
    // Two pins are asked for and one exists: the call returns S_FALSE but still hands over that
    // pin, so the count, not the result, tells how many entries to use and release.
    EXPECT_EQ(pEnum->Next(2, pins, &n), S_FALSE);
    ASSERT_EQ(n, 1u);
    PIN_DIRECTION dir{};
    pins[0]->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);
    pins[0]->Release();
    // The count may be left out when a single pin is asked for.
    EXPECT_EQ(pEnum->Next(1, pins, nullptr), S_FALSE);
    pEnum->Reset();
    CComPtr<IEnumPins> clone;
    // A clone starts at the position of its original. After the Reset that is the first pin, so
    // one Skip passes it and the second runs off the end.
    pEnum->Clone(&clone);
    EXPECT_EQ(clone->Skip(1), S_OK);
    EXPECT_EQ(clone->Skip(1), S_FALSE);
}

}  // namespace
}  // namespace rk::dshow
