// Helpers for tests that drive a filter graph: make one, list pins and
// filters, add a stock renderer, connect through the graph, run to the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "runtime/dshow/base/am_media_type.h"
#include "tests/support/bounded_wait.h"

namespace rk::dshow::test {

inline CComPtr<IGraphBuilder> NewGraph() {
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    return graph;
}

inline std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION wanted) {
    std::vector<CComPtr<IPin>> pins;
    CComPtr<IEnumPins> e;
    filter->EnumPins(&e);
    for (;;) {
        CComPtr<IPin> pin;
        if (e->Next(1, &pin, nullptr) != S_OK) break;
        PIN_DIRECTION dir{};
        pin->QueryDirection(&dir);
        if (dir == wanted) pins.push_back(pin);
    }
    return pins;
}

inline size_t FilterCount(IGraphBuilder* graph) {
    CComPtr<IEnumFilters> e;
    graph->EnumFilters(&e);
    size_t n = 0;
    for (;;) {
        CComPtr<IBaseFilter> f;
        if (e->Next(1, &f, nullptr) != S_OK) return n;
        ++n;
    }
}

inline CComPtr<IBaseFilter> AddRenderer(IGraphBuilder* graph, const CLSID& clsid, LPCWSTR name) {
    CComPtr<IBaseFilter> r;
    EXPECT_EQ(r.CoCreateInstance(clsid), S_OK);
    EXPECT_EQ(graph->AddFilter(r, name), S_OK);
    return r;
}

// Connects the first source pin that reaches the renderer; its input type.
inline bool ConnectAny(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* renderer, AmMediaType& type) {
    CComPtr<IPin> in = Pins(renderer, PINDIR_INPUT).at(0);
    for (CComPtr<IPin>& out : Pins(source, PINDIR_OUTPUT)) {
        if (SUCCEEDED(graph->Connect(out, in))) {
            type.Reset();
            in->ConnectionMediaType(type.Ptr());
            return true;
        }
    }
    return false;
}

// Waits for EC_COMPLETE or EC_ERRORABORT; a long limit only guards a hang,
// which fails the test with a message.
inline long RunToEnd(IGraphBuilder* graph) {
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEvent> events(graph);
    CComQIPtr<IMediaFilter> filter(graph);
    filter->SetSyncSource(nullptr);
    EXPECT_EQ(control->Run(), S_OK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long code = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 200) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        ended = code == EC_COMPLETE || code == EC_ERRORABORT;
    }
    if (!ended) ADD_FAILURE() << "the graph did not end within 60 s";
    rk::testsupport::FinishesWithin(std::chrono::seconds(60), "stopping the graph", [&] { control->Stop(); });
    return code;
}

inline WAVEFORMATEX Wave(const AmMediaType& t) {
    WAVEFORMATEX w{};
    if (t->cbFormat >= sizeof w) std::memcpy(&w, t->pbFormat, sizeof w);
    return w;
}

inline VIDEOINFOHEADER Video(const AmMediaType& t) {
    VIDEOINFOHEADER v{};
    if (t->cbFormat >= sizeof v) std::memcpy(&v, t->pbFormat, sizeof v);
    return v;
}

}  // namespace rk::dshow::test
