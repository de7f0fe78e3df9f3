// CGraph with small fake filters: labels, clean-ups, messages, the running
// object table entry and the translator depth.
#include <gtest/gtest.h>

#include <cwctype>

#include "errors/exception.h"
#include "errors/se_translator.h"
#include "graph/graph.h"
#include "platform/win32.h"
#include "runtime/com/running_object_table.h"
#include "tests/graph/fake_filters.h"

namespace {

using graph_test::FakeFilter;
using graph_test::kFaulty;
using graph_test::kNoPins;
using graph_test::kNotRegistered;
using graph_test::kTwoInOneOut;

class CGraphTest : public ::testing::Test {
protected:
    // The fake classes are registered once for the whole suite, before the first graph asks for
    // them by class identifier.
    static void SetUpTestSuite() { graph_test::RegisterFakes(); }
    // Runs after each test, so a nested translator scope left open is reported by the test that
    // caused it.
    void TearDown() override { EXPECT_EQ(g_nSeTranslatorDepth, 0); }
};

// Runs f, which must throw Exception; returns it.
template <class F>
Exception Thrown(F f) {
    try {
        f();
    } catch (Exception& e) {
        // Returned by value, because the caught object ends with the handler. The copy keeps both
        // text and code.
        return e;
    }
    // This failure does not stop the test, so a placeholder follows to give the caller something
    // to compare.
    ADD_FAILURE() << "no Exception thrown";
    return Exception(0, "none");
}

std::string HresultBlock(HRESULT hr, const char* name) {
    char buf[128];
    // The cast to 32 bits comes before the widening one. A failed HRESULT is negative, and
    // widening it directly to a 64-bit unsigned long would extend the sign and print a far larger
    // number. E_FAIL has to give 0x80004005 and 2147500037.
    std::snprintf(buf, sizeof buf, "HRESULT: 0x%08x (%lu)\nName: %s\n", static_cast<unsigned>(hr),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)), name);
    return buf;
}

// The running object table's FilterGraph entries.
std::vector<std::wstring> GraphEntries() {
    std::vector<std::wstring> out;
    for (const std::wstring& name : rk::com::ListRunningObjects())
        if (name.find(L"FilterGraph") != std::wstring::npos) out.push_back(name);
    return out;
}

TEST_F(CGraphTest, FailedCreationReachesTheCallerWithStackedLabelsAndLeavesNoName) {
    CGraph graph(true);
    // AddSinkFilter -> AddFilter: labels outermost first, the creation's
    // code and text, not a not-found error from the clean-up.
    Exception e = Thrown([&] { graph.AddSinkFilter(kNotRegistered, L"out.wmv", L"ASF"); });
    EXPECT_EQ(e.m_hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e.m_sMessage, "In CGraph::AddSinkFilter\nIn CGraph::AddFilter\nUnable to create filter 'ASF'\n" +
                                HresultBlock(REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"));
    // The failed creation must not leave its label behind: asking for it now gives the not-found
    // message, which has no HRESULT lines.
    Exception again = Thrown([&] { graph.GetPinCount(L"ASF", PINDIR_INPUT); });
    EXPECT_EQ(again.m_sMessage, "In CGraph::GetPinCount\n failed - Filter 'ASF' not found\n");
    EXPECT_EQ(again.m_hr, E_UNEXPECTED);

    // Called directly, AddFilter contributes just its own label, which shows that the outer label
    // above came from AddSinkFilter.
    Exception e2 = Thrown([&] { graph.AddFilter(kNotRegistered, L"RENDER"); });
    EXPECT_EQ(e2.m_sMessage,
              "In CGraph::AddFilter\nUnable to create filter 'RENDER'\n" + HresultBlock(REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"));
    EXPECT_EQ(Thrown([&] { graph.DelFilter(L"RENDER"); }).m_sMessage,
              "In CGraph::DelFilter\n failed - Filter 'RENDER' not found\n");
}

TEST_F(CGraphTest, PinListsCountAndIndexByDirection) {
    CGraph graph(true);
    CComPtr<IBaseFilter> f = graph.AddFilter(kTwoInOneOut, L"F");
    ASSERT_TRUE(f);
    EXPECT_EQ(graph.GetPinCount(L"F", PINDIR_INPUT), 2u);
    EXPECT_EQ(graph.GetPinCount(L"F", PINDIR_OUTPUT), 1u);
    PIN_DIRECTION dir{};
    // Indexes count within one direction. The fake lists In0, Out0, In1, so input 1 is the third
    // pin of the filter, not the second.
    graph.GetPin(L"F", 1, PINDIR_INPUT)->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);

    struct Case {
        // The index is unsigned but appears in the message as a signed number, so 0xFFFFFFFF is
        // expected as '-1'.
        UINT index;
        // Held as int because the cases include 2 and 7, which are no PIN_DIRECTION values; both
        // are reported as Output.
        int dir;
        const char* text;
    } cases[] = {
        {2, PINDIR_INPUT, "In CGraph::GetPin\n failed for Filter 'F'- Input Pin index '2' out of range\n"},
        {0xFFFFFFFFu, PINDIR_INPUT, "In CGraph::GetPin\n failed for Filter 'F'- Input Pin index '-1' out of range\n"},
        {1, PINDIR_OUTPUT, "In CGraph::GetPin\n failed for Filter 'F'- Output Pin index '1' out of range\n"},
        {1, 2, "In CGraph::GetPin\n failed for Filter 'F'- Output Pin index '1' out of range\n"},
        {5, 7, "In CGraph::GetPin\n failed for Filter 'F'- Output Pin index '5' out of range\n"},
    };
    for (const Case& c : cases) {
        Exception e = Thrown([&] { graph.GetPin(L"F", c.index, static_cast<PIN_DIRECTION>(c.dir)); });
        EXPECT_EQ(e.m_sMessage, c.text);
        EXPECT_EQ(e.m_hr, E_UNEXPECTED);
    }
    // Any non-zero direction selects the outputs.
    EXPECT_EQ(graph.GetPinCount(L"F", static_cast<PIN_DIRECTION>(9)), 1u);

    // A filter without pins is still a known name, so its counts are 0 and asking for a pin is a
    // range error, not a missing filter.
    CComPtr<IBaseFilter> none = graph.AddFilter(kNoPins, L"EMPTY");
    EXPECT_EQ(graph.GetPinCount(L"EMPTY", PINDIR_INPUT), 0u);
    EXPECT_EQ(graph.GetPinCount(L"EMPTY", PINDIR_OUTPUT), 0u);
    EXPECT_EQ(Thrown([&] { graph.GetPin(L"EMPTY", 0, PINDIR_OUTPUT); }).m_sMessage,
              "In CGraph::GetPin\n failed for Filter 'EMPTY'- Output Pin index '0' out of range\n");
    // Null and unknown names.
    EXPECT_EQ(Thrown([&] { graph.GetPinCount(nullptr, PINDIR_INPUT); }).m_sMessage,
              "In CGraph::GetPinCount\n failed - Filter '(null)' not found\n");
}

TEST_F(CGraphTest, ConnectAndDisconnectByNameAndIndex) {
    CGraph graph(true);
    graph.AddFilter(kTwoInOneOut, L"A");
    graph.AddFilter(kTwoInOneOut, L"B");
    // The output index is checked first, and names the source.
    EXPECT_EQ(Thrown([&] { graph.Connect(L"A", L"B", nullptr, 3, 0); }).m_sMessage,
              "In CGraph::Connect\n failed for Filter 'A'- Output Pin index '3' out of range\n");
    // Output index 0 is valid here, so the call gets past the source check and fails on the
    // unknown destination.
    EXPECT_EQ(Thrown([&] { graph.Connect(L"A", L"NOPE", nullptr, 0, 0); }).m_sMessage,
              "In CGraph::Connect\n failed - Filter 'NOPE' not found\n");

    EXPECT_FALSE(graph.Disconnect(L"B", 1, PINDIR_INPUT));  // not connected: null
    // Joins output 0 of A to the second input of B. The differing indexes would expose a mix-up of
    // the two arguments.
    graph.Connect(L"A", L"B", nullptr, 0, 1);
    CComPtr<IPin> peer;
    graph.GetPin(L"B", 1, PINDIR_INPUT)->ConnectedTo(&peer);
    // Compares object identity, since two interface pointers to the same pin need not be equal.
    EXPECT_TRUE(peer.IsEqualObject(graph.GetPin(L"A", 0, PINDIR_OUTPUT)));
    // A second connection of the same pins is refused by the graph.
    Exception e = Thrown([&] { graph.Connect(L"A", L"B", nullptr, 0, 1); });
    EXPECT_EQ(e.m_hr, VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(e.m_sMessage.rfind("In CGraph::Connect\nConnect output pin 0 of 'A' to input pin 1 of 'B' failed\nHRESULT: 0x80040204", 0), 0u);

    // Disconnect returns the pin that was at the other end, here A's output.
    CComPtr<IPin> former = graph.Disconnect(L"B", 1, PINDIR_INPUT);
    EXPECT_TRUE(former.IsEqualObject(graph.GetPin(L"A", 0, PINDIR_OUTPUT)));
    CComPtr<IPin> none;
    // Disconnecting through B has to release A's end too, not just the pin that was named.
    EXPECT_EQ(graph.GetPin(L"A", 0, PINDIR_OUTPUT)->ConnectedTo(&none), VFW_E_NOT_CONNECTED);
}

TEST_F(CGraphTest, FailingDirectionQueryKeepsThePinsListedBefore) {
    CGraph graph(true);
    CComPtr<IBaseFilter> f = graph.AddFilter(kTwoInOneOut, L"Q");
    // The cast holds because kTwoInOneOut is registered to create a FakeFilter. The switch affects
    // In1 alone, the input in third place.
    static_cast<FakeFilter*>(f.p)->FailFromThirdPin(true);
    Exception e = Thrown([&] { graph.RefreshPins(L"Q"); });
    EXPECT_EQ(e.m_hr, E_FAIL);
    EXPECT_EQ(e.m_sMessage, "In CGraph::RefreshPins\nIPin::QueryDirection failed for filter 'Q'\n Error code 80004005\n" +
                                HresultBlock(E_FAIL, "E_FAIL"));
    // RefreshPins starts its lists anew and keeps what it read before the error: In0 and Out0 were
    // listed, In1 failed, so the earlier count of 2 inputs is now 1.
    EXPECT_EQ(graph.GetPinCount(L"Q", PINDIR_INPUT), 1u);
    EXPECT_EQ(graph.GetPinCount(L"Q", PINDIR_OUTPUT), 1u);
    // The pin holds a reference to the flag, so the change applies at once and the next refresh
    // finds both inputs.
    static_cast<FakeFilter*>(f.p)->FailFromThirdPin(false);
    graph.RefreshPins(L"Q");
    EXPECT_EQ(graph.GetPinCount(L"Q", PINDIR_INPUT), 2u);
}

TEST_F(CGraphTest, RegistrationIsMadeAndWithdrawn) {
    // Later counts assume an empty start, so a graph from an earlier test must have withdrawn its
    // entry.
    ASSERT_TRUE(GraphEntries().empty());
    wchar_t pid[16];
    std::swprintf(pid, 16, L"%08lx", static_cast<unsigned long>(GetCurrentProcessId()));
    // "!FilterGraph ", at least 8 lower-case hex digits, " pid ", the pid.
    auto shape = [&](const std::wstring& s) {
        const std::wstring head = L"!FilterGraph ", tail = L" pid " + std::wstring(pid);
        // The length check also protects what follows: without it, subtracting the tail's size
        // from a shorter name would wrap around.
        if (s.rfind(head, 0) != 0 || s.size() < head.size() + 8 + tail.size()) return false;
        if (s.compare(s.size() - tail.size(), tail.size(), tail) != 0) return false;
        // The loop covers only the digits between head and tail. iswxdigit accepts capitals as
        // well, so they are ruled out separately.
        for (size_t i = head.size(); i < s.size() - tail.size(); ++i)
            if (!std::iswxdigit(s[i]) || std::iswupper(s[i])) return false;
        return true;
    };
    std::wstring first;
    {
        CGraph graph(true);
        auto entries = GraphEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(shape(entries[0])) << std::string(entries[0].begin(), entries[0].end());
        first = entries[0];

        // Adopting another graph moves the registration to it.
        CComPtr<IGraphBuilder> other;
        // Created while the first graph is still alive, so the two have different addresses and
        // therefore different names in the table.
        ASSERT_EQ(other.CoCreateInstance(CLSID_FilterGraph), S_OK);
        graph.SetGraph(other);
        entries = GraphEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0], first);
        wchar_t expected[64];
        // Eight digits is a minimum width, so a longer 64-bit address is printed whole. The number
        // is the address of the adopted graph.
        std::swprintf(expected, 64, L"!FilterGraph %08llx pid %ls",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(other.p)), pid);
        EXPECT_EQ(entries[0], expected);

        // A null graph keeps the registration.
        graph.SetGraph(nullptr);
        EXPECT_EQ(GraphEntries().size(), 1u);
    }
    // The entry lasts no longer than the CGraph object, whose destructor has run by now.
    EXPECT_TRUE(GraphEntries().empty());
    {
        CGraph unregistered(false);
        EXPECT_TRUE(GraphEntries().empty());
    }
}

TEST_F(CGraphTest, DelFilterOfAllStartsOverWithAFreshRegisteredGraph) {
    CGraph graph(true);
    CComPtr<IBaseFilter> a = graph.AddFilter(kTwoInOneOut, L"A");
    graph.AddFilter(kTwoInOneOut, L"B");
    graph.Connect(L"A", L"B", nullptr, 0, 0);
    std::wstring before = GraphEntries().at(0);
    // Holding the old graph keeps its address from being reused.
    FILTER_INFO old{};
    // The returned pGraph carries a reference that the caller owns. Attach below takes it over
    // without adding another, so a single Release gives it back.
    a->QueryFilterInfo(&old);
    CComPtr<IFilterGraph> oldGraph;
    oldGraph.Attach(old.pGraph);

    graph.DelFilter(ALL_FILTERS);
    // Both labels must be forgotten, including B, for which the test holds no pointer.
    for (LPCWSTR name : {L"A", L"B"})
        EXPECT_EQ(Thrown([&] { graph.GetPinCount(name, PINDIR_OUTPUT); }).m_hr, E_UNEXPECTED);
    auto entries = GraphEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0], before);
    // The old filters went with their graph.
    oldGraph.Release();
    FILTER_INFO info{};
    a->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
    // The new graph takes the same names again.
    graph.AddFilter(kTwoInOneOut, L"A");
    EXPECT_EQ(graph.GetPinCount(L"A", PINDIR_INPUT), 2u);
}

TEST_F(CGraphTest, DelFilterDisconnectsAndRemovesOneName) {
    CGraph graph(true);
    CComPtr<IBaseFilter> a = graph.AddFilter(kTwoInOneOut, L"A");
    graph.AddFilter(kTwoInOneOut, L"B");
    graph.Connect(L"A", L"B", nullptr, 0, 0);
    // B is still connected at this point, so its removal has to break the link; A's output is
    // checked below to prove it.
    graph.DelFilter(L"B");
    CComPtr<IPin> peer;
    EXPECT_EQ(graph.GetPin(L"A", 0, PINDIR_OUTPUT)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(Thrown([&] { graph.DelFilter(L"B"); }).m_sMessage, "In CGraph::DelFilter\n failed - Filter 'B' not found\n");
}

TEST_F(CGraphTest, SourceByClassSucceedsWithoutAFileAndTheGraphChoosesOtherwise) {
    CGraph graph(true);
    // Upper-case WMV/ASF endings take the ASF reader by class; it cannot load
    // a missing file, which is not examined, and it has no pins then.
    for (LPCWSTR name : {L"/nonexistent/clip.WMV", L"/nonexistent/clip.ASF"}) {
        // GUID_NULL means no class was given, and true allows the file name's ending to pick the
        // reader.
        CComPtr<IBaseFilter> f = graph.AddSourceFilter(name, L"SRC", true, GUID_NULL);
        CLSID clsid{};
        f->GetClassID(&clsid);
        EXPECT_EQ(clsid, CLSID_WMAsfReader);
        EXPECT_EQ(graph.GetPinCount(L"SRC", PINDIR_OUTPUT), 0u);
        // Frees the label for the next round of the loop, which adds another filter as SRC.
        graph.DelFilter(L"SRC");
    }
    // A given class wins.
    CComPtr<IBaseFilter> f = graph.AddSourceFilter(L"whatever", L"SRC", true, kTwoInOneOut);
    // Two inputs identify the fake, so the given class was created although the name has no known
    // ending.
    EXPECT_EQ(graph.GetPinCount(L"SRC", PINDIR_INPUT), 2u);
    graph.DelFilter(L"SRC");
    // Lower case, a short name, or bAsfReader false: the graph chooses and
    // refuses a missing file.
    for (LPCWSTR name : {L"/nonexistent/clip.wmv", L"WV"}) {
        Exception e = Thrown([&] { graph.AddSourceFilter(name, L"SRC", true, GUID_NULL); });
        // Narrows character by character, which is correct because these names are plain ASCII.
        std::string narrow(name, name + std::wcslen(name));
        EXPECT_EQ(e.m_hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(e.m_sMessage.rfind("In CGraph::AddSourceFilter\nUnable to add a source filter to graph for '" + narrow + "'\n", 0), 0u);
        // A refused source must not leave its label behind.
        EXPECT_EQ(Thrown([&] { graph.GetPinCount(L"SRC", PINDIR_OUTPUT); }).m_hr, E_UNEXPECTED);
    }
}

TEST_F(CGraphTest, DestroyingTheObjectStopsARunningGraph) {
    // Declared outside the block so that the filter outlives the graph and its state can still be
    // read afterwards.
    CComPtr<IBaseFilter> a;
    {
        CGraph graph(true);
        a = graph.AddFilter(kTwoInOneOut, L"A");
        FILTER_INFO info{};
        a->QueryFilterInfo(&info);
        CComQIPtr<IMediaControl> control(info.pGraph);
        // Gives back the reference from QueryFilterInfo. It comes after the query for
        // IMediaControl, which holds a reference of its own, so the graph stays usable. Left out,
        // this reference would keep the graph alive past the block.
        info.pGraph->Release();
        ASSERT_EQ(control->Run(), S_OK);
        FILTER_STATE state{};
        a->GetState(0, &state);
        EXPECT_EQ(state, State_Running);
    }
    FILTER_STATE state{};
    // The first check saw the filter running, so the stopped state here comes from the clean-up at
    // the end of the block.
    a->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(CGraphTest, AFaultInsideAFilterArrivesAsALabelledException) {
    CGraph graph(true);
    // The fake divides by zero in EnumPins, which AddFilter reaches through RefreshPins. Both add
    // their label as the translated exception passes, the outer one ending up first.
    Exception e = Thrown([&] { graph.AddFilter(kFaulty, L"BAD"); });
    EXPECT_EQ(e.m_sMessage, "In CGraph::AddFilter\nIn CGraph::RefreshPins\nINT_DIVIDE_BY_ZERO\n");
    EXPECT_EQ(e.m_hr, E_UNEXPECTED);
    // The filter had been created before the fault, so its label must be removed again as after
    // any failed addition.
    EXPECT_EQ(Thrown([&] { graph.GetPinCount(L"BAD", PINDIR_INPUT); }).m_hr, E_UNEXPECTED);
}

TEST_F(CGraphTest, TranslatorDepthReturnsToZeroAfterNestedAndFailedOperations) {
    CGraph graph(true);
    EXPECT_EQ(g_nSeTranslatorDepth, 0);
    // The fake offers no file sink: the set-file step fails, the clean-up
    // removes the name, and every nested scope has closed again.
    Exception e = Thrown([&] { graph.AddSinkFilter(kTwoInOneOut, L"out", L"X"); });
    EXPECT_EQ(e.m_sMessage.rfind("In CGraph::AddSinkFilter\nUnable to set the filename out\n", 0), 0u);
    EXPECT_EQ(g_nSeTranslatorDepth, 0);
    EXPECT_EQ(Thrown([&] { graph.GetPinCount(L"X", PINDIR_INPUT); }).m_hr, E_UNEXPECTED);
}

}  // namespace
