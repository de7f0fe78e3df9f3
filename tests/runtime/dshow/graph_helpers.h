// Helpers for tests that drive a filter graph: make one, list pins and
// filters, add a stock renderer, connect through the graph.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/atlbase.h"
#include "platform/dshow.h"
#include "runtime/dshow/base/am_media_type.h"

namespace rk::dshow::test {

// Creation is checked with EXPECT because a gtest ASSERT cannot be used in a function that returns
// a value; after a failure the caller gets a null pointer.
inline CComPtr<IGraphBuilder> NewGraph() {
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    return graph;
}

// Keeps the enumeration order, so index 0 is the first pin of the wanted direction; the result is
// empty when there is none.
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

// Also counts filters the graph inserted by itself while connecting, which is how the tests detect
// decoders and converters.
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
        // An output that is already connected or does not fit just fails here, and the loop tries
        // the next one.
        if (SUCCEEDED(graph->Connect(out, in))) {
            // ConnectionMediaType overwrites the structure, so a format block still held from
            // earlier use would leak without this.
            type.Reset();
            in->ConnectionMediaType(type.Ptr());
            return true;
        }
    }
    return false;
}

// A format block shorter than the structure yields all zeros instead of a read past its end.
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
